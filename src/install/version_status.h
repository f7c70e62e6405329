#pragma once
// Whether the installed build of a game is the latest one offered for its platform, and whether
// the client firm wants the latest build before the game may start.
#include <optional>
#include <string>

#include "core/app.h"
#include "manifest/records/game_manifest.h"
#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::install {

struct GameVersionStatus {
  std::string game_id;
  std::optional<std::string> installed_version;
  std::optional<std::string> latest_version;
  bool update_available = false;
  bool update_required = false;
  bool require_latest_for_launch = false;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("GameVersionStatus", field("game_id", &GameVersionStatus::game_id),
                  field("installed_version", &GameVersionStatus::installed_version),
                  field("latest_version", &GameVersionStatus::latest_version),
                  field("update_available", &GameVersionStatus::update_available),
                  field("update_required", &GameVersionStatus::update_required),
                  field("require_latest_for_launch", &GameVersionStatus::require_latest_for_launch));
  }
};

// Never fails: whatever cannot be read degrades to null or false. The status as JSON.
Result<std::string> get_game_version_status(const core::AppHandle& app, const std::string& game_id,
                                            const std::optional<std::string>& language);

// The latest build offering the platform: the latest release instant (a missing or invalid
// date counts as 1970), then the greater version text byte by byte; a later build wins a tie.
std::optional<std::string> latest_version_for(const manifest::GameManifestVersionData& manifest,
                                              const std::string& platform);

// The first games entry with this gameId decides; only the JSON literal true demands.
bool require_latest_for_launch(const std::string& company_manifest_text, const std::string& game_id);

}  // namespace quill::install

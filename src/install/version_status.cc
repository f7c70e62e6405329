/*
 * Works out whether a newer or different build is on offer and whether the game may start without
 * it. The record gives the installed version and platform, the game manifest the latest version
 * for that platform, and the company manifest the launch rule. Missing or unreadable input leaves
 * its part unset or false, so the status is still answered.
 */
#include "install/version_status.h"

#include <chrono>
#include <cstdint>
#include <tuple>

#include <nlohmann/json.hpp>

#include "install/installation.h"
#include "install/manifest_access.h"
#include "install/texts.h"
#include "util/base/time.h"
#include "util/json/text_source.h"
#include "util/json/write.h"

namespace quill::install {
namespace {

// A missing or malformed date counts as 0, the Unix epoch, so such a build loses to one with a
// later date.
std::int64_t release_millis(const std::optional<std::string>& released) {
  if (!released) return 0;
  auto at = parse_rfc3339_strict(*released);
  if (!at) return 0;
  return std::chrono::floor<std::chrono::milliseconds>(at->time_since_epoch()).count();
}

}  // namespace

std::optional<std::string> latest_version_for(const manifest::GameManifestVersionData& manifest,
                                              const std::string& platform) {
  const manifest::GameManifestBuildData* best = nullptr;
  std::int64_t best_at = 0;
  for (const auto& build : manifest.builds) {
    if (!build.platforms.contains(platform)) continue;
    std::int64_t at = release_millis(build.released);
    // Orders by release time, then by version as plain text. Only a strictly smaller pair is
    // skipped, so on a full tie the later entry in the list wins.
    if (best && std::tie(at, build.version) < std::tie(best_at, best->version)) continue;
    best = &build;
    best_at = at;
  }
  if (!best) return std::nullopt;
  return best->version;
}

bool require_latest_for_launch(const std::string& company_manifest_text, const std::string& game_id) {
  auto company = json::parse_value(company_manifest_text);
  if (!company || !company->is_object()) return false;
  auto games = company->find("games");
  if (games == company->end() || !games->is_array()) return false;
  for (const auto& game : *games) {
    if (!game.is_object()) continue;
    auto id = game.find("gameId");
    if (id == game.end() || !id->is_string() || id->get_ref<const std::string&>() != game_id)
      continue;
    auto flag = game.find("requireLatestForLaunch");
    // The first entry with this id decides, and a flag that is not a JSON boolean counts as false.
    return flag != game.end() && flag->is_boolean() && flag->get<bool>();
  }
  return false;
}

Result<std::string> get_game_version_status(const core::AppHandle& app, const std::string& game_id,
                                            const std::optional<std::string>& language) {
  GameVersionStatus status;
  status.game_id = game_id;
  // Holds unless the record names a platform of its own.
  std::string platform = texts::kHostPlatform;
  if (auto r = find_installation(game_id)) {
    if (!r->version.empty()) status.installed_version = r->version;
    if (!r->platform.empty()) platform = r->platform;
  }
  // If the manifest cannot be read or parsed, latest_version stays unset and no update is
  // reported.
  if (auto text = game_manifest_text(app, game_id, language.value_or("en"))) {
    if (auto manifest = manifest::deserialize_game_manifest_version_data(*text))
      status.latest_version = latest_version_for(*manifest, platform);
  }
  status.require_latest_for_launch = require_latest_for_launch(company_manifest_text(app), game_id);
  // Tests for difference, not order: installed "2.0" against latest "1.9" also counts as an
  // update.
  status.update_available = status.installed_version && status.latest_version &&
                            *status.installed_version != *status.latest_version;
  status.update_required = status.require_latest_for_launch && status.update_available;
  return json::write(status);
}

}  // namespace quill::install

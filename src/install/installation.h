#pragma once
// The record of installed games: `.local.json` in the persistent cache directory. Every
// operation reads the whole file, changes at most one record and writes it back, all under one
// process-wide lock, because download workers record finished installs while the main thread
// runs the installation commands.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::install {

struct GameInstallation {
  std::string game_id;
  std::string version;          // empty: nothing known to be installed
  std::string install_dir;      // the game's folder is install_dir joined with game_id
  std::string executable_path;  // emptied when the game is marked uninstalled
  std::string platform;
  // The folder the build was put into, kept apart from install_dir because the player may pick
  // another directory later while the build stays where it is. Records written before it was
  // kept have none.
  std::optional<std::string> game_folder = std::nullopt;

  bool operator==(const GameInstallation&) const = default;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("GameInstallation", field("game_id", &GameInstallation::game_id),
                  field("version", &GameInstallation::version),
                  field("install_dir", &GameInstallation::install_dir),
                  field("executable_path", &GameInstallation::executable_path),
                  field("platform", &GameInstallation::platform),
                  field("game_folder", &GameInstallation::game_folder).omit_when_unset());
  }
};

struct LocalInstallations {
  std::vector<GameInstallation> installed;  // file order; changed records keep their place

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("LocalInstallations", field("installed", &LocalInstallations::installed));
  }
};

std::filesystem::path installations_file_path();

// Never fails: a missing file is an empty list; an unreadable or invalid one too, with one
// stderr line.
std::vector<GameInstallation> load_installations();
Status save_installations(const std::vector<GameInstallation>& list);

std::optional<GameInstallation> find_installation(const std::string& game_id);

// The record as stored. An existing record keeps its install_dir and platform; the executable
// path is always install_dir (the argument) / game_id / relative_executable, and that folder
// becomes the recorded game_folder.
Result<GameInstallation> upsert_installation(const std::string& game_id, const std::string& version,
                                             const std::string& relative_executable,
                                             const std::string& platform,
                                             const std::string& install_dir);

// Empties executable_path; a game without a record succeeds without a write.
Status mark_installation_uninstalled(const std::string& game_id);

// The folder the game was installed into: the recorded game_folder when it is a folder named
// after the game id, else install_dir joined with the id (records written before the folder was
// kept); an error when the id is no folder name.
Result<std::string> installed_game_folder(const GameInstallation& r);

// The record as the page sees it: the five keys, compact.
std::string page_json(GameInstallation r);

// One read-modify-write under the record lock: `change` edits the loaded list and returns
// whether to save it. The save's I/O error is returned as is. Reentrant calls from `change`
// into the operations above deadlock: change the list instead.
Status update_installations(const std::function<bool(std::vector<GameInstallation>&)>& change);

// The text of `.local.json` for a list, exactly as written.
std::string installations_text(const std::vector<GameInstallation>& list);

}  // namespace quill::install

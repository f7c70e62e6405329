#pragma once
// The launch's checks that need no network and no session: the version gate, the record lookup
// and the process to start.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "install/installation.h"
#include "install/version_status.h"
#include "util/base/result.h"

namespace quill::launch {

// The process under construction: started from this argument vector, never through a shell,
// with the launcher's environment plus `env`.
struct LaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program name, each one argument
  std::filesystem::path working_dir;
  std::vector<std::pair<std::string, std::string>> env;
};

// Refuses a game whose latest build is required and not installed.
Status check_version_gate(const install::GameVersionStatus& status);

// Whether exe, once every link is resolved, names something strictly inside `folder` (also
// resolved).
Status check_inside_folder(const std::filesystem::path& exe, const std::string& folder);

// check_inside_folder for the game's folder under install_dir (install_dir joined with game_id).
Status check_inside_game_folder(const std::filesystem::path& exe, const std::string& install_dir,
                                const std::string& game_id);

// From the first record of the game: the executable as stored, its folder as working directory
// and the arguments in their order. The executable must lie inside the folder the game was
// installed into.
Result<LaunchCommand> prepare_launch(const std::vector<install::GameInstallation>& records,
                                     const std::string& game_id, std::vector<std::string> args);

}  // namespace quill::launch

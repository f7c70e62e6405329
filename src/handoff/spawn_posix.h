#pragma once
// Starts a program detached from the launcher: an argument vector (never a shell), its own
// working directory, the launcher's environment plus named variables. A small thread reaps
// the child when it exits, so no zombie is left and no global SIGCHLD handling is needed.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/base/result.h"

namespace quill::handoff {

enum class SpawnErrorKind { None, NotFound, PermissionDenied, Other };

SpawnErrorKind spawn_error_kind(int err);

// On failure the error text is the system's reason and *kind (when given) says which sentence
// the caller owes the player.
Result<pid_t> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd,
                             const std::vector<std::pair<std::string, std::string>>& extra_env,
                             SpawnErrorKind* kind = nullptr);

}  // namespace quill::handoff

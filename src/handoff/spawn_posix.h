#pragma once
// Starts a program detached from the launcher: an argument vector (never a shell), its own
// working directory, the launcher's environment plus named variables. A small thread reaps
// the child when it exits, so no zombie is left and no global SIGCHLD handling is needed.
#include <sys/types.h>

#include <chrono>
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

// Starts a desktop handler (the system opener): a program found on PATH when its name holds
// no slash, an argument vector (never a shell), the launcher's environment and only the
// standard descriptors. Waits at most `grace` for it, so a handler that fails at once is
// still reported: its exit status when it ended by then (128 + the signal when killed), 0 when
// it still runs (a browser or viewer kept in the foreground), which a thread of its own then
// reaps. An error with the system's reason when it could not be started.
Result<int> spawn_with_grace(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds grace);

}  // namespace quill::handoff

#include "shell/restart.h"

#include <signal.h>
#include <spawn.h>

#include <cstring>

#include "util/base/files.h"

extern char** environ;

namespace quill::shell {

Status start_executable(const std::filesystem::path& executable, const std::string& argv0) {
  std::string name = argv0.empty() ? executable.filename().string() : argv0;
  // The launcher reads no arguments of its own, so it starts again with none.
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Signal handling the toolkit changed stays behind with this process.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err(os_error_text(rc));
  return {};
}

}  // namespace quill::shell

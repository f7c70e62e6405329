#include "handoff/spawn_posix.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace quill::handoff {
namespace {

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
          entry[name.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      pthread_setname_np(pthread_self(), "quill-reaper");
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The game runs anyway; without a thread it stays a zombie until the launcher exits.
  }
}

}  // namespace

SpawnErrorKind spawn_error_kind(int err) {
  switch (err) {
    case 0: return SpawnErrorKind::None;
    case ENOENT:
    case ENOTDIR: return SpawnErrorKind::NotFound;
    case EACCES:
    case EPERM: return SpawnErrorKind::PermissionDenied;
    default: return SpawnErrorKind::Other;
  }
}

Result<pid_t> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd,
                             const std::vector<std::pair<std::string, std::string>>& extra_env,
                             SpawnErrorKind* kind) {
  auto fail = [kind](int e) -> Result<pid_t> {
    if (kind) *kind = spawn_error_kind(e);
    return err(std::system_category().message(e));
  };
  // The child changes directory before exec; a relative program path must still name the
  // program the launcher meant.
  std::error_code ec;
  std::filesystem::path program = exe.is_absolute() ? exe : std::filesystem::absolute(exe, ec);
  if (ec) return fail(ec.value());

  std::vector<std::string> argv_s;
  argv_s.push_back(program.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = merged_environment(extra_env);
  std::vector<char*> argv = pointers(argv_s);
  std::vector<char*> envp = pointers(env_s);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The game gets stdin, stdout and stderr only: no socket, lock or archive of the launcher's.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The game starts with default signal handling whatever the launcher blocks or ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(rc);
  if (kind) *kind = SpawnErrorKind::None;
  reap_later(pid);
  return pid;
}

}  // namespace quill::handoff

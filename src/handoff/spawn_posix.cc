#include "handoff/spawn_posix.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

int status_code(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the child ended within the grace period; it is reaped then, and only then.
bool ended_within(pid_t pid, std::chrono::milliseconds grace, int& status) {
  // The raw call: glibc 2.36 declares its wrapper without C linkage.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;  // cannot watch it: count it as started
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, static_cast<int>(grace.count()));
  while (r < 0 && errno == EINTR);
  ::close(fd);
  if (r <= 0) return false;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

Result<int> spawn_with_grace(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds grace) {
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_s);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of ours reaches the handler
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err(std::system_category().message(rc));
  int status = 0;
  if (ended_within(pid, grace, status)) return status_code(status);
  reap_later(pid);
  return 0;
}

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

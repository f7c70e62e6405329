#pragma once
// Runs part of a test as an ordinary user: root may write anywhere, so checks of what a player
// may not change run in a child that has dropped to uid 65534.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quill::fakes {

// Runs `body` as an ordinary user and returns the text it answers. Root may write anywhere, so
// as root it runs in a child that has become uid 65534 after `as_root_first`; otherwise here.
inline std::string as_ordinary_user(const std::function<std::string()>& body,
                                    const std::function<void()>& as_root_first = {}) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    if (as_root_first) as_root_first();
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    std::string text = body();
    (void)!::write(fds[1], text.data(), text.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the ordinary user's run failed");
  return got;
}

}  // namespace quill::fakes

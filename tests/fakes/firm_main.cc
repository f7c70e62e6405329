// quill-loopback-firm: starts a whole client firm on 127.0.0.1 (see fakes/firm.h), prints where
// it listens as one JSON line on stdout, and stops when its stdin closes, on SIGINT or SIGTERM,
// or when its lifetime (--lifetime SECONDS, default 900) runs out.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "fakes/firm.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
  char c = 1;
  (void)!write(g_signal_pipe[1], &c, 1);
}

int usage() {
  std::fprintf(stderr, "usage: quill-loopback-firm [--lifetime SECONDS]\n");
  return 2;
}

// Until stdin reaches its end (or fails), a signal arrives or the deadline passes.
void wait_for_end(std::chrono::seconds lifetime) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  bool stdin_open = true;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      std::fprintf(stderr, "quill-loopback-firm: lifetime bound reached, stopping\n");
      return;
    }
    pollfd fds[2] = {{stdin_open ? 0 : -1, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}};
    int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    if (fds[1].revents) return;
    if (fds[0].revents) {
      char buf[256];
      ssize_t got = read(0, buf, sizeof buf);
      if (got <= 0) return;  // the end of stdin: whoever started us is gone
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  quill::fakes::LoopbackFirm::Options options;
  options.game_binary = QUILL_TEST_GAME;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lifetime" && i + 1 < argc) {
      long s = std::strtol(argv[++i], nullptr, 10);
      if (s <= 0 || s > 24 * 3600) return usage();
      options.lifetime = std::chrono::seconds(s);
    } else {
      return usage();
    }
  }
  if (pipe(g_signal_pipe) != 0) return 1;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  try {
    quill::fakes::LoopbackFirm firm(options);
    std::string line = firm.describe().dump() + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    wait_for_end(options.lifetime);
    firm.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quill-loopback-firm: %s\n", e.what());
    return 1;
  }
  return 0;
}

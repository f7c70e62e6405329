/*
 * Runs and times the two sides of a comparison and prints each result as one JSON line on stdout.
 * Tools started from here have their own stdout discarded, so those lines stay free of tool
 * output. A tool that fails ends the whole bench, so no figure is printed from a failed run.
 */
#include "measure.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace bench {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void run_tool(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execvp(args[0], args.data());
    // Reached only if exec failed. `_exit` skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure too, not just a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
}

double time_tool(const std::vector<std::string>& argv) {
  auto t = Clock::now();
  run_tool(argv);
  return seconds_since(t);
}

Pairs alternate(int runs, const std::function<void()>& prepare,
                const std::function<double()>& ours, const std::function<double()>& anchor) {
  auto one = [&](const std::function<double()>& f) {
    prepare();
    ::sync();
    return f();
  };
  // These two results are dropped; they only warm both sides up.
  one(ours);
  one(anchor);
  Pairs p;
  for (int i = 0; i < runs; ++i) {
    // With three runs the order is ours, anchor, anchor, ours, ours, anchor, so neither side
    // always profits from going second.
    if (i % 2 == 0) {
      p.ours.push_back(one(ours));
      p.anchor.push_back(one(anchor));
    } else {
      p.anchor.push_back(one(anchor));
      p.ours.push_back(one(ours));
    }
  }
  // Once more after the last run, so its outputs do not stay behind.
  prepare();
  return p;
}

void report(const std::string& figure, const std::string& anchor, const Pairs& p,
            const std::string& ratio, const std::string& goal, const std::string& note) {
  nlohmann::json line = {{"figure", figure}, {"anchor", anchor}, {"ours", p.ours},
                         {"anchorSamples", p.anchor}, {"unit", "s"}, {"ratio", ratio},
                         {"goal", goal}};
  if (!note.empty()) line["note"] = note;
  std::printf("%s\n", line.dump().c_str());
  // Shows each figure as soon as it is known, even when stdout is a pipe.
  std::fflush(stdout);
}

void report_wait(const std::string& figure, const std::string& anchor,
                 const std::vector<double>& ours, const std::vector<double>& anchor_ms) {
  nlohmann::json line = {{"figure", figure}, {"anchor", anchor}, {"ours", ours},
                         {"anchorSamples", anchor_ms}, {"unit", "ms"}, {"ratio", "none"},
                         {"goal", "<= 16 ms"}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

void remove_output(const std::filesystem::path& p) {
  // With the error code, a failed removal does not throw.
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
}

}  // namespace bench

#pragma once
// How every timed figure is taken: the launcher's path and its anchor alternate (launcher first
// on even runs, anchor first on odd ones), each after one untimed warm-up; before every run the
// outputs are removed and the page cache written back, so no run pays for the one before it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t);

// Runs argv (no shell) with stdout to /dev/null and waits; exits the bench if it fails.
void run_tool(const std::vector<std::string>& argv);

struct Pairs {
  std::vector<double> ours, anchor;  // seconds, run i of one beside run i of the other
};

// prepare() runs before each timed run (remove outputs); then sync(2); then the run.
Pairs alternate(int runs, const std::function<void()>& prepare,
                const std::function<double()>& ours, const std::function<double()>& anchor);

double time_tool(const std::vector<std::string>& argv);

// One line of the table, as JSON on stdout. `ratio` is "anchor/ours" (a throughput ratio from
// times) or "ours/anchor", taken pair by pair; goal like ">= 0.95".
void report(const std::string& figure, const std::string& anchor, const Pairs& p,
            const std::string& ratio, const std::string& goal, const std::string& note = {});

// The same for a wait in ms, whose goal is one frame at 60 Hz; the anchor's samples may be none.
void report_wait(const std::string& figure, const std::string& anchor,
                 const std::vector<double>& ours, const std::vector<double>& anchor_ms);

// Removes a file or a whole tree, ignoring what is not there.
void remove_output(const std::filesystem::path& p);

}  // namespace bench

// The benchmark's native figures, one JSON line each on stdout (bench/table.mjs prints the
// table). Not a test: nothing here passes or fails a build.
// Usage: quill-bench WORKDIR [download|extract|patch|gap ...]   (QUILL_BENCH_RUNS, default 5)
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "figures.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (argc < 2) {
    std::fprintf(stderr, "usage: quill-bench WORKDIR [download|extract|patch|gap ...]\n");
    return 2;
  }
  // Loopback only: neither the launcher's client nor curl may go through a proxy.
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                        "ALL_PROXY"})
    ::unsetenv(v);
  const std::filesystem::path work = argv[1];
  std::filesystem::create_directories(work);
  std::set<std::string> want(argv + 2, argv + argc);
  auto on = [&](const char* f) { return want.empty() || want.count(f); };
  const char* runs_env = std::getenv("QUILL_BENCH_RUNS");
  const int runs = runs_env ? std::max(1, std::atoi(runs_env)) : 5;
  if (on("download")) bench::download_figures(work, runs);
  if (on("extract")) bench::extraction_figure(work, runs);
  // Each run is short, so this one gets more of them for the same steadiness.
  if (on("patch")) bench::patch_figure(work, 2 * runs);
  if (on("gap")) {
    bench::main_loop_gap_figures(work);
    bench::pdf_save_figure(work, runs);
  }
  return 0;
}

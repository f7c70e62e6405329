/*
 * Keeps one process-wide set of path strings behind a mutex. Lookups match the exact string, so
 * another spelling of the same file is not found.
 */
#include "core/chosen_files.h"

#include <mutex>
#include <set>

namespace quill::core {
namespace {

struct Record {
  std::mutex mu;
  // The transparent comparator lets was_chosen look up a string_view without building a string.
  std::set<std::string, std::less<>> paths;
};

Record& record() {
  static Record r;
  return r;
}

}  // namespace

void record_chosen_files(const std::vector<std::string>& paths) {
  auto& r = record();
  std::lock_guard lock(r.mu);
  r.paths.insert(paths.begin(), paths.end());
}

bool was_chosen(std::string_view path) {
  auto& r = record();
  std::lock_guard lock(r.mu);
  return r.paths.contains(path);
}

namespace testing {
void forget_chosen_files() {
  auto& r = record();
  std::lock_guard lock(r.mu);
  r.paths.clear();
}
}  // namespace testing

}  // namespace quill::core

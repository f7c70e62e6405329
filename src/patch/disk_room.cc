/*
 * Asks statvfs for the free space at a folder and turns a shortfall into an error. A probe, when
 * set, answers instead; one mutex guards both its use and its replacement.
 */
#include "patch/disk_room.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "patch/texts.h"

namespace quill::patch {
namespace {

std::mutex g_probe_mu;
testing::FreeSpaceProbe g_probe;

}  // namespace

std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) {
  {
    std::lock_guard lock(g_probe_mu);
    // Runs with the lock held, so a probe must not call set_free_space_probe itself.
    if (g_probe) return g_probe(dir);
  }
  // A folder not made yet lands on the filesystem of its closest existing parent.
  for (std::filesystem::path at = dir; !at.empty(); at = at.parent_path()) {
    struct statvfs st {};
    if (::statvfs(at.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    // Only a missing folder moves the search up; the root is its own parent, so it ends the loop.
    if (errno != ENOENT || at == at.parent_path()) break;
  }
  return std::nullopt;
}

Status check_room(const std::filesystem::path& dir, std::uint64_t needed) {
  auto free = free_space(dir);
  if (!free || needed <= *free) return {};
  return err(texts::no_room(dir.string(), needed, *free));
}

namespace testing {
void set_free_space_probe(FreeSpaceProbe probe) {
  std::lock_guard lock(g_probe_mu);
  g_probe = std::move(probe);
}
}  // namespace testing

}  // namespace quill::patch

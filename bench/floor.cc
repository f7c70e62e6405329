/*
 * Measures how fast an unpacked build can be written to disk when no decompression is left to do.
 * An archive is first read whole into memory, outside the measured time, and its entries are then
 * written out by several threads. Large files are handed out one by one through a shared counter,
 * while small files and folders are split into consecutive runs with a thread for each. The build
 * is only read while the threads run, and it must outlive them; they are joined before the time is
 * returned.
 */
#include "floor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "measure.h"

namespace bench {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxLargeThreads = 4, kMaxRuns = 4, kRunEntries = 256;
constexpr std::size_t kLarge = 1 << 20;
constexpr std::size_t kPrefilled = 16u << 20, kFillers = 3;

bool large(const BuildInMemory::Entry& e) { return !e.folder && e.data.size() >= kLarge; }

// Runs on several threads at once, which may create the same parent folder. Folder errors are
// ignored here; for a file, a real problem shows up when it is opened.
void write_entry(const BuildInMemory::Entry& e, const fs::path& dir) {
  const fs::path out = dir / e.rel;
  std::error_code ec;
  if (e.folder) {
    fs::create_directories(out, ec);
    return;
  }
  fs::create_directories(out.parent_path(), ec);
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, e.mode);
  if (fd < 0) {
    std::perror("bench: floor");
    std::exit(1);
  }
  // As the extraction writes a large file piecewise: sized at once, its pages brought in by a
  // few threads side by side ahead of the writes (here for every such file, so that the floor
  // stays below).
  std::vector<std::thread> fillers;
  // If the file can't be sized in advance, it is simply written without fillers. Shares are
  // rounded up to whole 4096-byte pages: 16 MiB in three gives 5,595,136 bytes each, which
  // together just cover the file.
  if (e.data.size() >= kPrefilled && ::ftruncate(fd, off_t(e.data.size())) == 0) {
    const std::size_t share = (e.data.size() / kFillers + 4095) & ~std::size_t(4095);
    for (std::size_t i = 0; i < kFillers; ++i)
      fillers.emplace_back([fd, i, share] {
        ::posix_fadvise(fd, off_t(i * share), off_t(share), POSIX_FADV_WILLNEED);
      });
  }
  for (std::size_t at = 0; at < e.data.size();) {
    ssize_t w = ::write(fd, e.data.data() + at, std::min<std::size_t>(e.data.size() - at, 1 << 20));
    if (w <= 0) {
      std::perror("bench: floor");
      std::exit(1);
    }
    at += std::size_t(w);
  }
  // The fillers use the descriptor, so they must finish before it is closed. The mode is set again
  // afterwards because the umask may have removed bits when the file was created.
  for (auto& t : fillers) t.join();
  ::fchmod(fd, e.mode);
  ::close(fd);
}

}  // namespace

BuildInMemory build_in_memory(const fs::path& zip) {
  BuildInMemory build;
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_filename(a, zip.c_str(), 1 << 16) != ARCHIVE_OK) {
    std::fprintf(stderr, "bench: %s\n", archive_error_string(a));
    std::exit(1);
  }
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    BuildInMemory::Entry& out = build.entries.emplace_back();
    const std::string name = archive_entry_pathname(e);
    out.folder = name.ends_with('/');
    out.rel = name;
    // An entry without permission bits gets 0644, as mode 0 would leave a file nobody could open
    // normally.
    out.mode = archive_entry_perm(e) ? archive_entry_perm(e) : 0644;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK)
      out.data.append(static_cast<const char*>(block), size);
  }
  archive_read_free(a);
  return build;
}

double write_like_extraction(const BuildInMemory& build, const fs::path& dir) {
  const auto& all = build.entries;
  std::vector<std::size_t> larges;
  std::size_t small = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (large(all[i])) larges.push_back(i);
    else ++small;
  }
  auto start = Clock::now();
  fs::create_directories(dir);
  std::vector<std::thread> threads;
  std::atomic<std::size_t> next{0};
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t t = 0; t < std::min({kMaxLargeThreads, cores, larges.size()}); ++t)
    threads.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < larges.size();)
        write_entry(all[larges[k]], dir);
    });
  // One run per 256 small entries, between 1 and 4: 100 entries give 1 run, 600 give 2 and 10,000
  // give 4.
  const std::size_t runs = std::clamp<std::size_t>(small / kRunEntries, 1, kMaxRuns);
  // Boundaries are set by counting small entries. With 1000 of them in 3 runs, the first two end
  // after 333 and 666, and the last goes to the end of the list. Large entries inside a run are
  // passed over, as the other threads write them.
  for (std::size_t r = 1, begin = 0, seen = 0; r <= runs; ++r) {
    std::size_t end = begin;
    while (end < all.size() && (seen < small * r / runs || r == runs)) seen += !large(all[end++]);
    // The bounds are captured by value because the loop changes them while the thread is already
    // running.
    threads.emplace_back([&, begin, end] {
      for (std::size_t i = begin; i < end; ++i)
        if (!large(all[i])) write_entry(all[i], dir);
    });
    begin = end;
  }
  for (auto& t : threads) t.join();
  return seconds_since(start);
}

}  // namespace bench

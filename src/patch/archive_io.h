#pragma once
// What full-build extraction and patch application share when they turn untrusted archive
// members and manifest paths into files: the name rules, the link check, the modes given
// to created files, and streaming one member's data into a file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>

#include "util/base/result.h"

struct archive;
struct archive_entry;

namespace quill::patch {

// A member name that may climb inside itself ("a/../b" is "b") but never above its start,
// is not absolute, has no drive prefix and holds no NUL. Both '/' and '\' separate.
// Returns the name with "." and ".." folded away (possibly empty), or nothing when unsafe.
std::optional<std::filesystem::path> contained_name(std::string_view name);

// Stricter: at least one normal component, no "..", no root or drive; "." is ignored.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name);

// True when `root / rel` would be reached through a symbolic link that leads out of root
// (a link at any level, the last one included when follow_last).
bool leaves_root(const std::filesystem::path& root, const std::filesystem::path& rel,
                 bool follow_last);

// leaves_root for one extraction: the root is resolved once, and a folder found inside it stays
// inside, since an extraction only ever adds plain folders and files. Saves the path walk per
// entry on builds of thousands of files. Threads unpacking side by side may share one.
class Containment {
 public:
  explicit Containment(const std::filesystem::path& root);
  bool leaves(const std::filesystem::path& rel, bool follow_last);

 private:
  std::filesystem::path root_;
  std::optional<std::filesystem::path> canon_root_;
  std::mutex mu_;
  std::unordered_set<std::string> inside_;  // folders known to resolve inside the root
};

// Permission bits for a created file or directory: the member's own rwx bits (0644 or 0755
// when it records none), less the process umask as unpackers do; never setuid, setgid or
// sticky. Directories keep owner rwx so their members can be written.
unsigned created_mode(unsigned member_mode, bool directory);
unsigned process_umask();  // read once from /proc/self/status

// The entry is something we may create: a regular file (not a hard link) or a directory.
bool is_plain_file(archive_entry* e);
bool is_directory(archive_entry* e);

struct ArchiveFree {
  void operator()(archive* a) const;
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// The reader's own last error text.
std::string archive_error(archive* a);

// Streams the current member's data into fd, block by block as the reader hands it out. A
// member that yields more than its declared size (`limit`, when the archive declares one) is cut
// off there and fails as an archive error: the free-space check before extraction trusted that
// size.
struct CopyFailure {
  bool from_archive;  // the archive could not be read; otherwise the file could not be written
  std::string text;
};
struct CopyOptions {
  // Write on a thread of its own while the next blocks are decoded: for large members, whose
  // decoding and writing each take about as long.
  bool pipelined = false;
  // The CRC-32 the data must have, checked here when the reader was told not to (skip_zip_crc):
  // libdeflate's is several times faster than the reader's own. A mismatch fails as the reader
  // would, with its text.
  std::optional<std::uint32_t> crc;
};
std::optional<CopyFailure> copy_member_data(archive* a, int fd,
                                            std::optional<std::uint64_t> limit,
                                            const CopyOptions& options = {});

// Tells a zip reader to leave the CRC-32 check to copy_member_data.
void skip_zip_crc(archive* a);

// The member's declared size, when its archive gives one.
std::optional<std::uint64_t> declared_size(archive_entry* e);

// The sum of the declared sizes of an archive's regular files, read from its headers alone
// (a gzip stream is decompressed to reach them, nothing is written). `configure` sets up the
// reader's formats; the error is the reader's text.
Result<std::uint64_t> declared_total(const std::filesystem::path& path,
                                     void (*configure)(struct archive*), std::size_t block);

// The kind of an errno value, as named in diagnostic lines ("PermissionDenied", ...).
std::string_view errno_kind(int err);

}  // namespace quill::patch

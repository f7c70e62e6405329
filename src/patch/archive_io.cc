#include "patch/archive_io.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "patch/texts.h"
#include "util/base/files.h"

namespace quill::patch {
namespace fs = std::filesystem;
namespace {

std::vector<std::string_view> split_components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Absolute, UNC, drive-qualified or NUL-carrying names never address a place below a root.
bool rooted_or_odd(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool is_within(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // trailing separator of root
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> contained_name(std::string_view name) {
  if (rooted_or_odd(name)) return std::nullopt;
  std::vector<std::string_view> kept;
  for (std::string_view part : split_components(name)) {
    if (part == ".") continue;
    if (part == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  fs::path out;
  for (std::string_view part : kept) out /= fs::path(std::string(part));
  return out;
}

std::optional<fs::path> safe_relative_path(std::string_view name) {
  if (rooted_or_odd(name)) return std::nullopt;
  fs::path out;
  for (std::string_view part : split_components(name)) {
    if (part == ".") continue;
    if (part == "..") return std::nullopt;
    out /= fs::path(std::string(part));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool leaves_root(const fs::path& root, const fs::path& rel, bool follow_last) {
  fs::path target = rel.empty() ? root : root / rel;
  fs::path probe = follow_last ? target : target.parent_path();
  std::error_code ec;
  fs::path canon_root = fs::weakly_canonical(root, ec);
  if (ec) return true;
  fs::path canon = fs::weakly_canonical(probe, ec);
  if (ec) return true;
  return !is_within(canon, canon_root);
}

Containment::Containment(const fs::path& root) : root_(root) {
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(root, ec);
  if (!ec) canon_root_ = std::move(canon);
}

bool Containment::leaves(const fs::path& rel, bool follow_last) {
  if (!canon_root_) return true;
  fs::path target = rel.empty() ? root_ : root_ / rel;
  fs::path probe = follow_last ? target : target.parent_path();
  {
    std::lock_guard lock(mu_);
    if (inside_.count(probe.native())) return false;
  }
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(probe, ec);
  if (ec || !is_within(canon, *canon_root_)) return true;
  // Only a folder that exists now can be trusted to stay where it resolved.
  if (fs::is_directory(fs::symlink_status(probe, ec)) || probe == root_) {
    std::lock_guard lock(mu_);
    inside_.insert(probe.native());
  }
  return false;
}

unsigned process_umask() {
  // Read, not set: umask(2) cannot be queried without changing it for every thread.
  static const unsigned mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("Umask:"))
        return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022u;
  }();
  return mask;
}

unsigned created_mode(unsigned member_mode, bool directory) {
  unsigned perm = member_mode & 0777;
  if (perm == 0) perm = directory ? 0755 : 0644;
  perm &= ~process_umask();
  return directory ? (perm | 0700) : perm;
}

bool is_plain_file(archive_entry* e) {
  auto type = archive_entry_filetype(e);
  return (type == AE_IFREG || type == 0) && archive_entry_hardlink(e) == nullptr;
}

bool is_directory(archive_entry* e) { return archive_entry_filetype(e) == AE_IFDIR; }

void ArchiveFree::operator()(archive* a) const { archive_read_free(a); }

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

namespace {

bool write_all(int fd, const char* p, std::uint64_t n, int& error) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, static_cast<std::size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += w;
    n -= static_cast<std::uint64_t>(w);
  }
  return true;
}

bool pwrite_all(int fd, const char* p, std::uint64_t n, off_t at, int& error) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, static_cast<std::size_t>(n), at);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += w;
    at += w;
    n -= static_cast<std::uint64_t>(w);
  }
  return true;
}

// Blocks gathered into large pieces that a thread of their own writes, a few at a time, while
// the reader decodes the next ones. The CRC-32 is taken as a piece is handed over, while its
// bytes are still in the cache.
class PieceWriter {
 public:
  // `size`, when known, is what the file is to hold.
  PieceWriter(int fd, bool crc, std::optional<std::uint64_t> size) : fd_(fd), crc_(crc) {
    threads_.emplace_back([this] { run(); });
    if (size && *size >= kPrefilled) prefill(*size);
  }
  ~PieceWriter() { finish(); }

  // False once a write failed.
  bool put(const char* p, std::uint64_t n) {
    while (n > 0) {
      if (!current_) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !free_.empty() || error_; });
        if (error_) return false;
        current_ = std::move(free_.back());
        free_.pop_back();
        filled_ = 0;
      }
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, kPiece - filled_));
      std::memcpy(current_.get() + filled_, p, take);
      filled_ += take;
      p += take;
      n -= take;
      if (filled_ == kPiece) hand_over();
    }
    return true;
  }

  // Writes what is left and waits for it: the errno of a failed write, or 0.
  int finish() {
    if (current_ && filled_ > 0) hand_over();
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    // Whatever came, the file ends where its bytes do.
    if (prefilled_ && ::ftruncate(fd_, at_) != 0 && error_ == 0) error_ = errno;
    prefilled_ = false;
    return error_;
  }
  std::uint32_t crc() const { return crc_value_; }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  static constexpr std::size_t kPieces = 4;
  using Piece = std::unique_ptr<char[]>;
  struct Full {
    Piece piece;
    std::size_t size;
    off_t at;
  };

  // A file's writes take its lock in turn, and each brings in the file's new pages under it:
  // where fresh memory is slow to come by, that is most of a large file's cost. So the file is
  // given its size at once and a few threads bring its pages in side by side (a range that
  // holds no data yet reads as zeros), ahead of the writes that fill them.
  static constexpr std::uint64_t kPrefilled = 16u << 20;
  static constexpr std::size_t kFillers = 3;
  void prefill(std::uint64_t size) {
    if (::ftruncate(fd_, at_ + off_t(size)) != 0) return;
    prefilled_ = true;
    const std::uint64_t share = (size / kFillers + 4095) & ~std::uint64_t(4095);
    for (std::size_t i = 0; i < kFillers; ++i) {
      const off_t from = at_ + off_t(i * share);
      try {
        threads_.emplace_back([fd = fd_, from, share] {
          ::posix_fadvise(fd, from, off_t(share), POSIX_FADV_WILLNEED);
        });
      } catch (const std::system_error&) {
        return;  // no thread to be had: the writes bring the rest in themselves
      }
    }
  }

  void hand_over() {
    if (crc_) crc_value_ = std::uint32_t(libdeflate_crc32(crc_value_, current_.get(), filled_));
    {
      std::lock_guard lock(mu_);
      full_.push_back({std::move(current_), filled_, at_});
    }
    cv_.notify_all();
    at_ += off_t(filled_);
    filled_ = 0;
  }

  void run() {
    for (;;) {
      Full full;
      bool failed = false;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !full_.empty() || done_; });
        if (full_.empty()) return;
        full = std::move(full_.front());
        full_.pop_front();
        failed = error_ != 0;
      }
      int error = 0;
      const bool ok = !failed && pwrite_all(fd_, full.piece.get(), full.size, full.at, error);
      {
        std::lock_guard lock(mu_);
        if (!ok && error_ == 0) error_ = error ? error : EIO;
        free_.push_back(std::move(full.piece));
      }
      cv_.notify_all();
    }
  }

  int fd_;
  bool crc_;
  std::uint32_t crc_value_ = 0;
  // Where the next piece goes: the file's offset at the start, as writes would have put them.
  off_t at_ = std::max<off_t>(0, ::lseek(fd_, 0, SEEK_CUR));
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Piece> free_ = [] {
    std::vector<Piece> v;
    for (std::size_t i = 0; i < kPieces; ++i) v.emplace_back(new char[kPiece]);
    return v;
  }();
  std::deque<Full> full_;
  Piece current_;
  std::size_t filled_ = 0;
  bool done_ = false;
  bool prefilled_ = false;
  int error_ = 0;
  std::vector<std::thread> threads_;  // the writer, then the fillers; last, as they use the rest
};

std::string bad_crc(std::uint32_t got, std::uint32_t want) {
  char text[64];
  std::snprintf(text, sizeof text, "ZIP bad CRC: 0x%lx should be 0x%lx",
                static_cast<unsigned long>(got), static_cast<unsigned long>(want));
  return text;
}

}  // namespace

void skip_zip_crc(archive* a) { archive_read_set_format_option(a, "zip", "ignorecrc32", "1"); }

std::optional<CopyFailure> copy_member_data(archive* a, int fd,
                                            std::optional<std::uint64_t> limit,
                                            const CopyOptions& options) {
  // The reader's own blocks go straight to the file (or to the writing thread); a gap between
  // two blocks (a sparse tar member) is written as the zeros it stands for.
  static const char kZeros[65536] = {};
  std::optional<PieceWriter> piecewise;
  if (options.pipelined) piecewise.emplace(fd, options.crc.has_value(), limit);
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  auto put = [&](const char* p, std::uint64_t n) -> std::optional<CopyFailure> {
    if (limit && n > *limit - std::min(total, *limit))
      return CopyFailure{true, texts::grew_past_declared(*limit)};
    total += n;
    if (piecewise) {
      if (!piecewise->put(p, n)) return CopyFailure{false, os_error_text(piecewise->finish())};
      return std::nullopt;
    }
    if (options.crc) crc = std::uint32_t(libdeflate_crc32(crc, p, static_cast<std::size_t>(n)));
    int error = 0;
    if (!write_all(fd, p, n, error)) return CopyFailure{false, os_error_text(error)};
    return std::nullopt;
  };
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return CopyFailure{true, archive_error(a)};
    if (offset < 0 || static_cast<std::uint64_t>(offset) < total)
      return CopyFailure{true, "Encountered out-of-order sparse blocks"};
    while (total < static_cast<std::uint64_t>(offset)) {
      std::uint64_t gap = std::min<std::uint64_t>(sizeof kZeros, offset - total);
      if (auto f = put(kZeros, gap)) return f;
    }
    if (auto f = put(static_cast<const char*>(block), size)) return f;
  }
  if (piecewise) {
    if (int error = piecewise->finish()) return CopyFailure{false, os_error_text(error)};
    crc = piecewise->crc();
  }
  if (options.crc && crc != *options.crc)
    return CopyFailure{true, bad_crc(crc, *options.crc)};
  return std::nullopt;
}

std::optional<std::uint64_t> declared_size(archive_entry* e) {
  if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0) return std::nullopt;
  return static_cast<std::uint64_t>(archive_entry_size(e));
}

Result<std::uint64_t> declared_total(const fs::path& path, void (*configure)(archive*),
                                     std::size_t block) {
  ArchiveReader reader(archive_read_new());
  archive* a = reader.get();
  configure(a);
  if (archive_read_open_filename(a, path.c_str(), block) != ARCHIVE_OK) return err(archive_error(a));
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return total;
    if (rc < ARCHIVE_WARN) return err(archive_error(a));
    if (!is_plain_file(e)) continue;
    auto size = declared_size(e);
    if (size && __builtin_add_overflow(total, *size, &total)) total = UINT64_MAX;
  }
}

std::string_view errno_kind(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOSPC: return "StorageFull";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EINTR: return "Interrupted";
    default: return "Other";
  }
}

}  // namespace quill::patch

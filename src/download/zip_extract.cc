#include "download/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "download/zip_plan.h"
#include "patch/archive_io.h"
#include "patch/archive_source.h"
#include "patch/disk_room.h"
#include "patch/zip_member.h"
#include "util/base/clock.h"
#include "util/base/files.h"

namespace quill::download {
namespace fs = std::filesystem;
using patch::archive_error;
using patch::errno_kind;

namespace {

// Diagnostic lines; "{}" marks each value in order.
namespace logs {
constexpr std::string_view kStarting = "Starting extraction of {} (size: {})";
constexpr std::string_view kTarget = "Target directory: {}";
constexpr std::string_view kOpenError = "ZIP OPEN ERROR: Failed to open zip file: {} - {}";
constexpr std::string_view kFileExists = "File exists, size: {} bytes, permissions: {}";
constexpr std::string_view kNoMetadata = "Failed to get zip file metadata: {}";
constexpr std::string_view kParseError = "ZIP PARSE ERROR: Failed to read zip archive: {}";
constexpr std::string_view kOpened = "Successfully opened zip archive with {} files";
constexpr std::string_view kExtracting =
    "Extracting {} files from {} (skipping __MACOSX directory if present)";
constexpr std::string_view kDirError = "EXTRACTION ERROR: Failed to create directory {}: {}";
constexpr std::string_view kParentError =
    "EXTRACTION ERROR: Failed to create parent directory {}: {}";
constexpr std::string_view kFileError = "EXTRACTION ERROR: Failed to create file {}: {}";
constexpr std::string_view kWriteError = "EXTRACTION ERROR: Failed to write file {}: {}";
constexpr std::string_view kErrorKind = "Error kind: {}";
constexpr std::string_view kParentMissing = "Parent directory doesn't exist: {}";
constexpr std::string_view kParentExists = "Parent directory exists: {}";
constexpr std::string_view kParentMode = "Parent permissions: {}";
constexpr std::string_view kParentNoMetadata = "Failed to read parent metadata: {}";
constexpr std::string_view kOverwriting = "File already exists, checking if it can be overwritten";
constexpr std::string_view kRemoveFailed = "Failed to remove existing file: {}";
constexpr std::string_view kRetrying = "Removed existing file, retrying creation";
constexpr std::string_view kSecondFailure = "Failed second attempt to create file: {}";
constexpr std::string_view kDone = "Extraction completed in {}";
}  // namespace logs

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

void say(std::FILE* to, std::string_view tmpl,
         std::initializer_list<std::string_view> values = {}) {
  std::fprintf(to, "%s\n", fill(tmpl, values).c_str());
}

std::string octal_mode(unsigned mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%o", mode);
  return buf;
}

void report(std::string_view tmpl, const std::string& path, int error) {
  say(stderr, tmpl, {path, os_error_text(error)});
  say(stderr, logs::kErrorKind, {errno_kind(error)});
}

Status open_failure(const fs::path& archive, int error) {
  std::string path = archive.string();
  say(stderr, logs::kOpenError, {path, os_error_text(error)});
  struct stat st {};
  if (::stat(archive.c_str(), &st) == 0) {
    say(stderr, logs::kFileExists,
        {std::to_string(st.st_size), octal_mode(static_cast<unsigned>(st.st_mode))});
  } else {
    say(stderr, logs::kNoMetadata, {os_error_text(errno)});
  }
  return err(zip_texts::failed_open(os_error_text(error)));
}

// What one entry created, so that it can be taken back (see Extraction::run).
struct Made {
  std::vector<fs::path> folders;
  std::optional<fs::path> file;
};

// Notes the folders from `dir` up that do not exist yet: creating `dir` will make them.
void note_missing(const fs::path& dir, Made& made) {
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    made.folders.push_back(p);
  }
}

Status make_directory(const fs::path& out, unsigned mode, bool set_mode, Made& made) {
  std::error_code ec;
  note_missing(out, made);
  fs::create_directories(out, ec);
  if (ec) {
    report(logs::kDirError, out.string(), ec.value());
    fs::path parent = out.parent_path();
    struct stat st {};
    std::error_code pec;
    if (!fs::exists(parent, pec)) {
      say(stderr, logs::kParentMissing, {parent.string()});
    } else {
      say(stderr, logs::kParentExists, {parent.string()});
      if (::stat(parent.c_str(), &st) == 0)
        say(stderr, logs::kParentMode, {octal_mode(static_cast<unsigned>(st.st_mode))});
      else
        say(stderr, logs::kParentNoMetadata, {os_error_text(errno)});
    }
    return err(zip_texts::failed_create_dir(out.string(), ec.message()));
  }
  if (set_mode) ::chmod(out.c_str(), mode);
  return {};
}

int create_file(const fs::path& out, unsigned mode) {
  // O_NOFOLLOW: a link at the entry's place is replaced below, never written through.
  return ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
}

Result<int> open_output(const fs::path& out, unsigned mode) {
  int fd = create_file(out, mode);
  if (fd >= 0) return fd;
  int error = errno;
  std::string path = out.string();
  report(logs::kFileError, path, error);
  if (error != EEXIST && error != ELOOP)
    return err(zip_texts::failed_create_file(path, os_error_text(error)));
  say(stderr, logs::kOverwriting);
  if (::unlink(out.c_str()) != 0) {
    say(stderr, logs::kRemoveFailed, {os_error_text(errno)});
    return err(zip_texts::failed_create_file(path, os_error_text(error)));
  }
  say(stderr, logs::kRetrying);
  fd = create_file(out, mode);
  if (fd >= 0) return fd;
  error = errno;
  say(stderr, logs::kSecondFailure, {os_error_text(error)});
  return err(zip_texts::failed_create_after_removal(os_error_text(error)));
}

// Writes `size` bytes a piece at a time: one write of hundreds of megabytes runs into the
// kernel's throttling of dirty pages far harder than the same bytes in pieces.
std::optional<patch::CopyFailure> write_all(int fd, const char* p, std::size_t size) {
  for (std::size_t left = size; left > 0;) {
    ssize_t w = ::write(fd, p, std::min<std::size_t>(left, 1 << 20));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return patch::CopyFailure{false, os_error_text(errno)};
    p += w, left -= std::size_t(w);
  }
  return std::nullopt;
}

// Creates the file at `out` with `mode`; `fill` writes its content to the open descriptor.
template <typename Fill>
Status write_file(const fs::path& out, unsigned mode, Made& made, const Fill& fill) {
  fs::path parent = out.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::exists(parent, ec)) {
    note_missing(parent, made);
    fs::create_directories(parent, ec);
    if (ec) {
      report(logs::kParentError, parent.string(), ec.value());
      return err(zip_texts::failed_create_parent(parent.string(), ec.message()));
    }
  }
  struct stat before {};
  bool existed = ::lstat(out.c_str(), &before) == 0;
  auto fd = open_output(out, mode);
  if (!fd) return err(fd.error());
  if (!existed) made.file = out;
  ::fchmod(*fd, mode);  // the umask must not strip an executable's bits
  std::optional<patch::CopyFailure> failure = fill(*fd);
  int close_rc = ::close(*fd);
  int close_errno = errno;
  if (failure && failure->from_archive) return err(zip_texts::failed_access(failure->text));
  if (failure || close_rc != 0) {
    std::string why = failure ? failure->text : os_error_text(close_errno);
    say(stderr, logs::kWriteError, {out.string(), why});
    say(stderr, logs::kErrorKind, {errno_kind(failure ? EIO : close_errno)});
    return err(zip_texts::failed_write(out.string(), why));
  }
  return {};
}

// `whole`, when given, is the entry's content, decoded already; else the reader's data is copied.
Status write_file_entry(archive* a, archive_entry* e, const fs::path& out, Made& made,
                        const patch::CopyOptions& copy = {},
                        const patch::ZipMemberReader::Bytes* whole = nullptr) {
  unsigned mode = patch::created_mode(archive_entry_perm(e), false);
  return write_file(out, mode, made, [&](int fd) {
    return whole ? write_all(fd, whole->data.get(), whole->size)
                 : patch::copy_member_data(a, fd, patch::declared_size(e), copy);
  });
}

void zip_format(archive* a) { archive_read_support_format_zip_seekable(a); }
// For a large member's own reader: its CRC-32 is checked while it is written (see CopyOptions).
void zip_format_own_crc(archive* a) {
  zip_format(a);
  patch::skip_zip_crc(a);
}

// Below kLarge an entry costs less than reaching it with a reader of its own.
constexpr std::uint64_t kLarge = 1 << 20;
// A large member that deflate shrank well takes longest to inflate through zlib; libdeflate
// decodes it in one piece in half the time, in memory, so one such member at a time, of at
// most kWhole bytes. Members that hardly shrank inflate about as fast as they are written.
constexpr std::uint64_t kWhole = 256u << 20;

bool worth_whole(const patch::ZipNameCheck::Member& m) {
  auto record = patch::member_record(m);
  return record && record->size <= kWhole && record->packed * 2 <= record->size;
}

// The largest member worth decoding whole is decoded while the plan walks the entries, which
// takes about as long: nothing is written, and what the plan then rules on that member's entry
// (its name, a failure before it, the disk's room) decides whether the bytes are used at all.
// Once they are, they are written as they are decoded, so that the write ends soon after the
// decode instead of starting then, and the member is never held whole.
class EarlyDecode : private patch::ZipMemberReader::Pieces {
 public:
  explicit EarlyDecode(const fs::path& archive) : members_(archive) {}
  ~EarlyDecode() { drop(); }
  EarlyDecode(const EarlyDecode&) = delete;
  EarlyDecode& operator=(const EarlyDecode&) = delete;

  void start(const patch::ZipNameCheck& names) {
    std::uint64_t best = kLarge - 1;
    for (std::size_t i = 0; i < names.members().size(); ++i) {
      const auto& m = names.members()[i];
      auto record = patch::member_record(m);
      if (record && record->size > best && worth_whole(m)) best = record->size, member_ = i;
    }
    if (member_ == kNone) return;
    thread_ = std::thread([this, m = names.members()[member_]] {
      ring_.reset(new (std::nothrow) char[kPiece * kSlots]);
      const bool checked = ring_ && members_.inflate(m, kWhole, *this);
      {
        std::lock_guard lock(mu_);
        ended_ = true;
        checked_ = checked;
      }
      cv_.notify_all();
      done_ = true;
    });
  }
  // Done decoding (or never started): another member may be decoded whole now.
  bool done() const { return member_ == kNone || done_; }
  std::size_t member() const { return member_; }

  struct Written {
    bool checked = false;  // false: the bytes do not check out, and what was written is not them
    std::optional<patch::CopyFailure> failure;
  };
  // Writes the member's bytes to `fd` as they are decoded.
  Written write_to(int fd) {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return written_ < decoded_ || ended_; });
      if (ended_ && !checked_) return {};
      if (written_ == decoded_) return {true, std::nullopt};  // ended, every byte written
      const std::size_t slot = written_ % kSlots;
      lock.unlock();
      auto failure = write_all(fd, ring_.get() + slot * kPiece, sizes_[slot]);
      lock.lock();
      ++written_;
      cv_.notify_all();
      if (failure) return {true, failure};
    }
  }
  // The bytes will not be asked for (any more): the decode stops.
  void drop() {
    {
      std::lock_guard lock(mu_);
      dropped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    ring_.reset();
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // The bytes pass through a ring of pieces, which holds what is decoded while the plan is
  // still being made.
  static constexpr std::size_t kPiece = 4u << 20, kSlots = 16;

  std::span<char> room() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return decoded_ - written_ < kSlots || dropped_; });
    if (dropped_) return {};
    return {ring_.get() + decoded_ % kSlots * kPiece, kPiece};
  }
  void taken(std::size_t bytes) override {
    {
      std::lock_guard lock(mu_);
      sizes_[decoded_ % kSlots] = bytes;
      ++decoded_;
    }
    cv_.notify_all();
  }

  patch::ZipMemberReader members_;
  std::size_t member_ = kNone;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::unique_ptr<char[]> ring_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t sizes_[kSlots] = {};
  std::size_t decoded_ = 0, written_ = 0;  // pieces
  bool ended_ = false, checked_ = false, dropped_ = false;
};

// Unpacks the planned entries, on more than one thread when the order cannot matter. A zip
// reader reads its entries in order only, and reaching an entry costs every header before it.
// So large files, where the time goes, are unpacked by threads of their own, each taking the
// next large one; the other entries are cut into a few runs in archive order, each unpacked in
// order by one thread. Every entry before the one a thread works on has been or will be
// unpacked: the failure with the lowest index is the one a single thread would have met first,
// and it is the result. Entries are counted for the progress events one at a time, in one
// sequence, so the events are those of a single thread.
class Extraction {
 public:
  Extraction(const fs::path& archive, const ZipPlan& plan, const fs::path& target,
             const ExtractProgress& progress, ExtractionSchedule::TimePoint start,
             EarlyDecode& early)
      : archive_(archive),
        plan_(plan),
        progress_(progress),
        early_(early),
        schedule_(plan.entries.size(), start),
        containment_(target),
        made_(plan.entries.size()) {}

  Status run() {
    const std::size_t n = plan_.entries.size();
    std::vector<std::thread> threads;
    if (plan_.independent) {
      std::size_t small = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const PlannedEntry& p = plan_.entries[i];
        if (large(p)) large_.push_back(i);
        else small += writes(p);
      }
      const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
      const std::size_t large_threads = std::min({kMaxLargeThreads, cores, large_.size()});
      const std::size_t runs = std::clamp<std::size_t>(small / kRunEntries, 1, kMaxRuns);
      for (std::size_t t = 0; t < large_threads; ++t)
        threads.emplace_back([this] { large_entries(); });
      // Runs of about the same number of entries.
      std::size_t begin = 0, seen = 0;
      for (std::size_t r = 1; r <= runs; ++r) {
        std::size_t end = begin;
        const std::size_t until = small * r / runs;
        while (end < n && (seen < until || r == runs)) {
          const PlannedEntry& p = plan_.entries[end++];
          seen += !large(p) && writes(p);
        }
        threads.emplace_back([this, begin, end] { in_order(begin, end); });
        begin = end;
      }
    } else {
      in_order(0, n);
    }
    for (auto& t : threads) t.join();
    if (failed_at_ == kNone) return {};
    if (threads.size() > 1) take_back_after(failed_at_);
    return err(failure_);
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // Beyond these the disk, not decompression, sets the pace. A run of fewer than kRunEntries
  // entries costs less than another reader walking to it.
  static constexpr std::size_t kMaxLargeThreads = 4;
  static constexpr std::size_t kMaxRuns = 4;
  static constexpr std::size_t kRunEntries = 256;

  static bool writes(const PlannedEntry& p) {
    return p.act == PlannedEntry::Act::Folder || p.act == PlannedEntry::Act::File;
  }
  bool large(const PlannedEntry& p) const {
    return p.act == PlannedEntry::Act::File && p.declared >= kLarge;
  }

  // A reader on the archive. Opened on just the members it is to unpack, it reads one header
  // per entry; on the whole archive it walks every header before the entry it wants.
  struct Reader {
    patch::ArchiveFileReader file;
    bool opened = false;
    bool whole = false;
    bool own_crc = false;  // opened on one large member, whose CRC-32 is checked as it is written
    std::size_t headers = 0;  // whole: entries whose header it has read
    archive_entry* entry = nullptr;
    patch::ZipMemberReader::Scratch scratch;  // for the small members decoded without the reader
  };

  void open_on(Reader& r, const std::vector<std::size_t>& entries, bool own_crc = false) {
    if (!plan_.by_member || entries.empty()) return;
    r.opened = bool(r.file.open(archive_, own_crc ? zip_format_own_crc : zip_format,
                                plan_.names->directory_offset(), plan_.names->subset(entries)));
    r.own_crc = r.opened && own_crc;
  }

  // The entries from begin to end that no large-file thread takes.
  void in_order(std::size_t begin, std::size_t end) {
    const bool others = !large_.empty();
    auto mine = [&](std::size_t i) { return !(others && large(plan_.entries[i])); };
    std::vector<std::size_t> files;  // those the reader unpacks
    for (std::size_t i = begin; i < end; ++i)
      if (mine(i) && plan_.entries[i].act == PlannedEntry::Act::File && !decoded_small(i))
        files.push_back(i);
    Reader r;
    open_on(r, files);
    for (std::size_t i = begin; i < end && !past_failure(i); ++i)
      if (mine(i) && !unpack(i, r)) return;
  }

  void large_entries() {
    Reader whole;
    for (;;) {
      std::size_t k = next_large_.fetch_add(1);
      if (k >= large_.size() || past_failure(large_[k])) return;
      Reader own;
      open_on(own, {large_[k]}, true);
      if (!unpack(large_[k], own.opened ? own : whole)) return;
    }
  }

  // False once this entry failed.
  bool unpack(std::size_t i, Reader& r) {
    const PlannedEntry& p = plan_.entries[i];
    if (p.act == PlannedEntry::Act::Skip) return true;
    if (p.act == PlannedEntry::Act::Fail) return fail(i, p.failure);
    const bool directory = p.act == PlannedEntry::Act::Folder;
    // A name that folds to the target itself names no link to follow; creating it fails below.
    if (!p.rel.empty() && containment_.leaves(p.rel, directory)) {
      std::string why(zip_texts::kThroughLink);
      return fail(i, directory ? zip_texts::failed_create_dir(p.out.string(), why)
                               : zip_texts::failed_create_file(p.out.string(), why));
    }
    Status st = directory ? make_directory(p.out, p.mode, !p.rel.empty(), made_[i])
                          : write_entry(i, r);
    if (!st) return fail(i, st.error());
    counted();
    return true;
  }

  // A small member whose stored name is the one the reader gives, and which it stores or
  // deflates, is decoded with libdeflate straight from the file: the reader would parse its
  // headers again and take the C library's time-zone lock for each (it turns every header's
  // DOS time into a time_t), so that the runs of small files wait on one another.
  bool decoded_small(std::size_t i) const {
    if (!plan_.by_member || large(plan_.entries[i])) return false;
    const auto& m = plan_.names->members()[i];
    return !m.nul && !m.renamed && m.name == plan_.entries[i].name &&
           patch::ZipMemberReader::can_read(m, kLarge);
  }

  Status write_entry(std::size_t i, Reader& r) {
    const PlannedEntry& p = plan_.entries[i];
    if (decoded_small(i)) {
      if (auto bytes = members_.read_small(plan_.names->members()[i], kLarge, r.scratch))
        return write_file(p.out, p.mode, made_[i],
                          [&](int fd) { return write_all(fd, bytes->data(), bytes->size()); });
      // It does not check out: the reader, on this member alone, tells what is wrong with it.
      Reader own;
      open_on(own, {i});
      return write_read_entry(i, own);
    }
    return write_read_entry(i, r);
  }

  // Entry i as the reader gives it.
  Status write_read_entry(std::size_t i, Reader& r) {
    const PlannedEntry& p = plan_.entries[i];
    if (r.opened && !r.whole) {
      int rc = archive_read_next_header(r.file.get(), &r.entry);
      if (rc != ARCHIVE_EOF && rc >= ARCHIVE_WARN && same_name(r.entry, p.name)) {
        patch::CopyOptions copy;
        if (r.own_crc) {
          const auto& member = plan_.names->members()[i];
          copy.pipelined = true;
          copy.crc = patch::stored_crc(member);
          if (i == early_.member()) return write_early(i, r, copy);
          if (auto whole = decode_whole(member))
            return write_file_entry(r.file.get(), r.entry, p.out, made_[i], {}, &*whole);
        }
        return write_file_entry(r.file.get(), r.entry, p.out, made_[i], copy);
      }
      // Not the member the plan expects: the whole archive tells what entry i is.
      r.opened = false;
    }
    if (!r.opened) {
      if (Status o = r.file.open(archive_, zip_format); !o)
        return err(zip_texts::failed_access(o.error()));
      r.opened = r.whole = true;
      r.headers = 0;
    }
    for (; r.headers <= i; ++r.headers) {
      int rc = archive_read_next_header(r.file.get(), &r.entry);
      if (rc == ARCHIVE_EOF || rc < ARCHIVE_WARN)
        return err(zip_texts::failed_access(archive_error(r.file.get())));
    }
    return write_file_entry(r.file.get(), r.entry, p.out, made_[i]);
  }

  // The early decode's member, written as it is decoded; when its bytes do not check out, the
  // reader writes it again from the start and tells what is wrong with it.
  Status write_early(std::size_t i, Reader& r, const patch::CopyOptions& copy) {
    unsigned mode = patch::created_mode(archive_entry_perm(r.entry), false);
    Status st = write_file(plan_.entries[i].out, mode, made_[i], [&](int fd) {
      auto written = early_.write_to(fd);
      if (written.checked) return written.failure;
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return std::optional<patch::CopyFailure>(patch::CopyFailure{false, os_error_text(errno)});
      return patch::copy_member_data(r.file.get(), fd, patch::declared_size(r.entry), copy);
    });
    early_.drop();
    return st;
  }

  std::optional<patch::ZipMemberReader::Bytes> decode_whole(const patch::ZipNameCheck::Member& m) {
    if (!worth_whole(m) || !early_.done()) return std::nullopt;
    std::unique_lock turn(whole_mu_, std::try_to_lock);
    if (!turn) return std::nullopt;
    return members_.read(m, kWhole);
  }

  static bool same_name(archive_entry* e, const std::string& name) {
    const char* n = archive_entry_pathname(e);
    if (!n) n = archive_entry_pathname_utf8(e);
    return n && name == n;
  }

  bool past_failure(std::size_t i) {
    std::lock_guard lock(mu_);
    return i > failed_at_;
  }

  bool fail(std::size_t i, std::string text) {
    std::lock_guard lock(mu_);
    if (i < failed_at_) {
      failed_at_ = i;
      failure_ = std::move(text);
    }
    return false;
  }

  void counted() {
    std::lock_guard lock(mu_);
    if (failed_at_ != kNone) return;  // a single thread would have stopped
    auto pct = schedule_.advance(quill::clock().mono_now());
    if (pct && progress_) progress_(*pct);
  }

  // Threads side by side may have unpacked entries past the failing one, which a single thread
  // would never have reached: what they created goes again. Folders that an entry up to the
  // failing one needs stay; a file they replaced stays replaced.
  void take_back_after(std::size_t failed) {
    std::unordered_set<std::string> kept;
    for (std::size_t i = 0; i <= failed; ++i) {
      const PlannedEntry& p = plan_.entries[i];
      if (!writes(p)) continue;
      for (fs::path q = p.out; !q.empty() && q != q.parent_path(); q = q.parent_path())
        kept.insert(q.native());
    }
    std::vector<fs::path> folders;
    for (std::size_t i = failed + 1; i < made_.size(); ++i) {
      if (made_[i].file) ::unlink(made_[i].file->c_str());
      for (const auto& f : made_[i].folders)
        if (!kept.count(f.native())) folders.push_back(f);
    }
    // Deepest first; a folder that still holds something stays.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
      return a.native().size() > b.native().size();
    });
    for (const auto& f : folders) ::rmdir(f.c_str());
  }

  const fs::path& archive_;
  const ZipPlan& plan_;
  const ExtractProgress& progress_;
  EarlyDecode& early_;
  std::vector<std::size_t> large_;  // indices of the large files, in order
  std::atomic<std::size_t> next_large_{0};
  std::mutex mu_;
  ExtractionSchedule schedule_;
  std::size_t failed_at_ = kNone;
  std::string failure_;
  patch::Containment containment_;
  std::vector<Made> made_;  // each slot written by the one thread that unpacks its entry
  patch::ZipMemberReader members_{archive_};
  std::mutex whole_mu_;  // held while a member is decoded whole
};

std::string elapsed_text(std::chrono::steady_clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3fs", std::chrono::duration<double>(d).count());
  return buf;
}

}  // namespace

std::optional<double> ExtractionSchedule::advance(TimePoint now) {
  ++done_;
  double x = static_cast<double>(done_) / static_cast<double>(entries_) * 100.0;
  if (std::fmod(x, 5.0) <= 0.1 || now - last_ >= std::chrono::seconds(1)) {
    last_ = now;
    return x;
  }
  return std::nullopt;
}

Status extract_zip_archive(const fs::path& archive, const fs::path& target,
                           const ExtractProgress& progress) {
  std::error_code ec;
  // The link checks compare resolved paths with the target: it must not depend on the cwd.
  fs::path target_dir = fs::absolute(target, ec);
  if (ec) target_dir = target;
  auto size = fs::file_size(archive, ec);
  std::string size_text = ec ? "unknown" : std::to_string(size) + " bytes";
  say(stdout, logs::kStarting, {archive.string(), size_text});
  say(stdout, logs::kTarget, {target_dir.string()});

  int probe = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return open_failure(archive, errno);
  ::close(probe);

  EarlyDecode early(archive);
  auto plan = plan_zip_extraction(archive, target_dir,
                                  [&](const patch::ZipNameCheck& names) { early.start(names); });
  if (!plan) {
    say(stderr, logs::kParseError, {plan.error()});
    return err(zip_texts::failed_read(plan.error()));
  }
  const std::size_t entries = plan->entries.size();
  say(stdout, logs::kOpened, {std::to_string(entries)});
  say(stdout, logs::kExtracting, {std::to_string(entries), archive.string()});
  if (Status room = patch::check_room(target_dir, plan->declared); !room) return room;
  auto start = quill::clock().mono_now();
  if (!plan->independent || !plan->by_member) early.drop();  // a single reader unpacks it all
  Extraction extraction(archive, *plan, target_dir, progress, start, early);
  if (Status st = extraction.run(); !st) return st;
  say(stdout, logs::kDone, {elapsed_text(quill::clock().mono_now() - start)});
  return {};
}

}  // namespace quill::download

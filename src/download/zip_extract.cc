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
#include <initializer_list>

#include "patch/archive_io.h"
#include "patch/disk_room.h"
#include "patch/zip_names.h"
#include "util/base/clock.h"
#include "util/base/files.h"

namespace quill::download {
namespace fs = std::filesystem;
using patch::ArchiveReader;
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

struct Census {
  std::size_t entries = 0;
  std::uint64_t declared = 0;  // bytes of all regular files, as the archive states them
};

// libarchive reads the central directory but does not say how many entries it holds, nor how
// much they unpack to.
Result<Census> take_census(const fs::path& archive) {
  ArchiveReader reader(archive_read_new());
  struct archive* a = reader.get();
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_filename(a, archive.c_str(), 8192) != ARCHIVE_OK)
    return err(archive_error(a));
  Census c;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return c;
    if (rc < ARCHIVE_WARN) return err(archive_error(a));
    ++c.entries;
    auto size = patch::is_plain_file(e) ? patch::declared_size(e) : std::nullopt;
    if (size && __builtin_add_overflow(c.declared, *size, &c.declared)) c.declared = UINT64_MAX;
  }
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

Status make_directory(const fs::path& out, unsigned mode, bool set_mode) {
  std::error_code ec;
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

Status write_file_entry(archive* a, archive_entry* e, const fs::path& out) {
  fs::path parent = out.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::exists(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec) {
      report(logs::kParentError, parent.string(), ec.value());
      return err(zip_texts::failed_create_parent(parent.string(), ec.message()));
    }
  }
  unsigned mode = patch::created_mode(archive_entry_perm(e), false);
  auto fd = open_output(out, mode);
  if (!fd) return err(fd.error());
  ::fchmod(*fd, mode);  // the umask must not strip an executable's bits
  auto failure = patch::copy_member_data(a, *fd, patch::declared_size(e));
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

  auto census = take_census(archive);
  ArchiveReader reader(archive_read_new());
  struct archive* a = reader.get();
  archive_read_support_format_zip_seekable(a);
  std::string parse_error;
  std::optional<patch::ZipNameCheck> names;
  if (!census) {
    parse_error = census.error();
  } else if (archive_read_open_filename(a, archive.c_str(), 65536) != ARCHIVE_OK) {
    parse_error = archive_error(a);
  } else if (auto stored = patch::ZipNameCheck::read(archive); !stored) {
    parse_error = stored.error();
  } else {
    names = std::move(*stored);
  }
  if (!parse_error.empty()) {
    say(stderr, logs::kParseError, {parse_error});
    return err(zip_texts::failed_read(parse_error));
  }
  const std::size_t entries = census->entries;
  say(stdout, logs::kOpened, {std::to_string(entries)});
  say(stdout, logs::kExtracting, {std::to_string(entries), archive.string()});
  if (Status room = patch::check_room(target_dir, census->declared); !room) return room;
  auto start = quill::clock().mono_now();
  ExtractionSchedule schedule(entries, start);
  patch::Containment containment(target_dir);

  for (std::size_t index = 0; index < entries; ++index) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return err(zip_texts::failed_access(archive_error(a)));
    const char* raw = archive_entry_pathname(e);
    if (!raw) raw = archive_entry_pathname_utf8(e);
    std::string_view name = raw ? raw : "";
    if (names->skip(name)) continue;  // its stored name holds a NUL
    if (archive_entry_is_data_encrypted(e))
      return err(zip_texts::failed_access(zip_texts::encrypted_entry(name)));

    if (!raw || name.starts_with("__MACOSX/")) continue;
    auto rel = patch::contained_name(name);
    if (!rel) continue;
    fs::path out = rel->empty() ? target_dir : target_dir / *rel;
    bool directory = name.ends_with('/');
    if (!directory && !patch::is_plain_file(e)) continue;  // links are never created

    // A name that folds to the target itself names no link to follow; creating it fails below.
    if (!rel->empty() && containment.leaves(*rel, directory)) {
      std::string why(zip_texts::kThroughLink);
      return err(directory ? zip_texts::failed_create_dir(out.string(), why)
                           : zip_texts::failed_create_file(out.string(), why));
    }
    Status st = directory ? make_directory(out, patch::created_mode(archive_entry_perm(e), true),
                                           !rel->empty())
                          : write_file_entry(a, e, out);
    if (!st) return st;

    auto pct = schedule.advance(quill::clock().mono_now());
    if (pct && progress) progress(*pct);
  }
  say(stdout, logs::kDone, {elapsed_text(quill::clock().mono_now() - start)});
  return {};
}

}  // namespace quill::download

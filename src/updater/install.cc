/*
 * Replaces the launcher executable with the one held in a gzip tar given in memory. The archive is
 * read twice: inspect walks the headers and refuses the artifact on a foreign entry, and unpack
 * later writes the executable into a fresh temporary folder beside the installed one. Between the
 * passes come the free-space check and the sweep of old temporary folders. The staged file is
 * flushed, tested for its execute bit and renamed over the installed one, and TempDir then clears
 * the folder on success and failure alike.
 */
#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "patch/archive_io.h"
#include "patch/disk_room.h"
#include "updater/texts.h"
#include "util/base/files.h"
#include "util/base/text.h"

namespace quill::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTempPrefix = ".quillmere-update-";

bool is_permission_error(int e) { return e == EACCES || e == EPERM || e == EROFS; }

// Removes the temporary folder on every way out.
struct TempDir {
  fs::path path;
  ~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Folders left by an install that was cut short (only ours carry the prefix).
void remove_leftovers(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a link with our prefix that points to a folder
    // elsewhere is left alone.
    if (it->path().filename().string().starts_with(kTempPrefix) &&
        it->symlink_status(ec).type() == fs::file_type::directory) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  }
}

// The reader works on the caller's bytes in place, so archive_gz must outlive it. Each pass opens
// its own, since a reader only moves forward.
patch::ArchiveReader open_artifact(std::string_view archive_gz) {
  patch::ArchiveReader reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive_gz.data(), archive_gz.size()) != ARCHIVE_OK) return nullptr;
  return reader;
}

// The plain name can be null when it does not convert to the current locale; the UTF-8 form is
// then tried.
const char* entry_name(archive_entry* e) {
  const char* raw = archive_entry_pathname(e);
  return raw ? raw : archive_entry_pathname_utf8(e);
}

// The name with "." parts left out; nothing when a part climbs with "..".
std::optional<std::string> folded(std::string_view name) {
  // "./quill" and "quill//" both give "quill", and "./" gives an empty string, which refusal takes
  // as the folder itself; "a/../quill" gives nothing, though it would end up inside.
  std::string out;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + std::string(part);
    start = end + 1;
  }
  return out;
}

// Why an entry is not part of what our release puts beside the executable (the executable
// alone, maybe with an entry for the folder itself); nothing when it is.
std::optional<std::string_view> refusal(archive_entry* e, std::string_view name, const fs::path& exe_name) {
  if (name.starts_with('/')) return texts::kAbsoluteEntry;
  auto rel = folded(name);
  if (!rel) return texts::kClimbingEntry;
  // Tested before the type, because a hard link can carry the type of a regular file.
  if (archive_entry_hardlink(e)) return texts::kHardLinkEntry;
  switch (archive_entry_filetype(e)) {
    case AE_IFLNK: return texts::kSymlinkEntry;
    case AE_IFCHR:
    case AE_IFBLK: return texts::kDeviceEntry;
    case AE_IFDIR: return rel->empty() ? std::nullopt : std::optional(texts::kForeignEntry);
    case AE_IFREG:
    case 0: return *rel == exe_name.native() ? std::nullopt : std::optional(texts::kForeignEntry);
    default: return texts::kSpecialEntry;
  }
}

// Reads every header before anything is written: a single entry we do not publish refuses the
// whole artifact. Answers the executable's declared size.
Result<std::uint64_t> inspect(std::string_view archive_gz, const fs::path& exe_name) {
  auto reader = open_artifact(archive_gz);
  if (!reader) return err(texts::unpack_failed("not a gzip tar"));
  archive* a = reader.get();
  std::optional<std::uint64_t> size;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry; the failing codes lie below ARCHIVE_WARN.
    if (rc < ARCHIVE_WARN) return err(texts::unpack_failed(patch::archive_error(a)));
    const char* raw = entry_name(e);
    if (!raw) return err(texts::unpack_failed(texts::kUnnamedEntry));
    if (auto why = refusal(e, raw, exe_name)) return err(texts::refused_entry(quoted_path(raw), *why));
    // A missing size counts as 0, which still marks the executable as found. If the name occurs
    // twice the last size stays, as unpack lets the last copy overwrite the first.
    if (archive_entry_filetype(e) != AE_IFDIR) size = patch::declared_size(e).value_or(0);
  }
  if (!size) return err(texts::missing_executable(exe_name.string()));
  return *size;
}

Status write_executable(archive* a, archive_entry* e, const fs::path& target) {
  unsigned mode = patch::created_mode(archive_entry_perm(e), false);
  // The umask can take bits from the mode passed to open, so fchmod sets it again in full.
  // O_NOFOLLOW makes open fail if the last part of the path is a symbolic link.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error_text(errno));
  ::fchmod(fd, mode);
  auto declared = patch::declared_size(e);
  std::optional<std::string> failure;
  if (auto f = patch::copy_member_data(a, fd, declared)) failure = f->text;
  // A member that ends in a hole (sparse) still gets its whole length.
  if (!failure && declared && ::ftruncate(fd, static_cast<off_t>(*declared)) != 0) failure = os_error_text(errno);
  // On disk before the rename makes it the launcher.
  if (!failure && ::fsync(fd) != 0) failure = os_error_text(errno);
  // Runs even after a failure, so the descriptor is not leaked, and the earlier failure keeps its
  // text.
  if (::close(fd) != 0 && !failure) failure = os_error_text(errno);
  if (failure) return err(*failure);
  return {};
}

// The second pass: only the executable is left to write, the checks having passed.
Status unpack(std::string_view archive_gz, const fs::path& target) {
  auto reader = open_artifact(archive_gz);
  if (!reader) return err("not a gzip tar");
  archive* a = reader.get();
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_WARN) return err(patch::archive_error(a));
    if (archive_entry_filetype(e) == AE_IFDIR) continue;
    if (Status s = write_executable(a, e, target); !s) return s;
  }
}

// A rename is a change to the folder, so the folder needs its own fsync to make it last through a
// power cut. A failure is ignored: the new file is already in place.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status can_replace_installed(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    int e = errno;
    if (is_permission_error(e)) return err(texts::read_only_install(dir.string()));
    return err(texts::no_temp_folder(dir.string(), os_error_text(e)));
  }
  return {};
}

Status install_update(std::string_view archive_gz, const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  const fs::path name = executable.filename();
  if (Status s = can_replace_installed(executable); !s) return s;
  auto size = inspect(archive_gz, name);
  if (!size) return err(size.error());
  if (Status room = patch::check_room(dir, *size); !room) return err(texts::no_room(room.error()));
  remove_leftovers(dir);

  std::string pattern = (dir / (std::string(kTempPrefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in pattern, which TempDir then takes.
  if (!::mkdtemp(pattern.data())) {
    int e = errno;
    if (is_permission_error(e)) return err(texts::read_only_install(dir.string()));
    return err(texts::no_temp_folder(dir.string(), os_error_text(e)));
  }
  TempDir temp{pattern};

  const fs::path staged = temp.path / name;
  if (Status s = unpack(archive_gz, staged); !s) return err(texts::unpack_failed(s.error()));
  struct stat st{};
  // Tested on the staged file, so an update without the owner's execute bit never replaces the
  // installed launcher.
  if (::stat(staged.c_str(), &st) != 0 || !(st.st_mode & S_IXUSR)) return err(texts::not_executable(name.string()));
  const fs::path to = dir / name;
  if (::rename(staged.c_str(), to.c_str()) != 0) return err(texts::replace_failed(to.string(), os_error_text(errno)));
  sync_dir(dir);
  return {};
}

}  // namespace quill::updater

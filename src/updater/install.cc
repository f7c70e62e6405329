#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "patch/archive_io.h"
#include "updater/texts.h"
#include "util/base/files.h"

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
    if (it->path().filename().string().starts_with(kTempPrefix) &&
        it->symlink_status(ec).type() == fs::file_type::directory) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  }
}

std::optional<std::string> copy_data(archive* a, int fd) {
  char buf[65536];
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) return std::nullopt;
    if (n < 0) return patch::archive_error(a);
    for (const char* p = buf; n > 0;) {
      ssize_t w = ::write(fd, p, static_cast<std::size_t>(n));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error_text(errno);
      }
      p += w;
      n -= w;
    }
  }
}

Status write_member(archive* a, archive_entry* e, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return err(ec.message());
  unsigned mode = patch::created_mode(archive_entry_perm(e), false);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error_text(errno));
  ::fchmod(fd, mode);
  std::optional<std::string> failure = copy_data(a, fd);
  // On disk before the rename makes it the launcher.
  int sync_rc = failure ? 0 : ::fsync(fd);
  int sync_err = errno;
  int close_rc = ::close(fd);
  if (failure) return err(*failure);
  if (sync_rc != 0) return err(os_error_text(sync_err));
  if (close_rc != 0) return err(os_error_text(errno));
  return {};
}

// Regular files and folders only, under names that stay inside `dest`; returns the files.
Result<std::vector<fs::path>> unpack(std::string_view archive_gz, const fs::path& dest) {
  patch::ArchiveReader reader(archive_read_new());
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, archive_gz.data(), archive_gz.size()) != ARCHIVE_OK)
    return err(patch::archive_error(a));
  std::vector<fs::path> files;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return files;
    if (rc < ARCHIVE_WARN) return err(patch::archive_error(a));
    const char* raw = archive_entry_pathname(e);
    if (!raw) raw = archive_entry_pathname_utf8(e);
    if (!raw) continue;
    std::string_view name(raw);
    auto rel = patch::safe_relative_path(name);
    if (!rel) continue;
    fs::path target = dest / *rel;
    if (patch::is_directory(e) || name.ends_with('/')) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return err(ec.message());
      continue;
    }
    if (!patch::is_plain_file(e)) continue;  // links and devices are never created
    if (Status st = write_member(a, e, target); !st) return err(st.error());
    if (std::find(files.begin(), files.end(), *rel) == files.end()) files.push_back(*rel);
  }
}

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
  remove_leftovers(dir);

  std::string pattern = (dir / (std::string(kTempPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    int e = errno;
    if (is_permission_error(e)) return err(texts::read_only_install(dir.string()));
    return err(texts::no_temp_folder(dir.string(), os_error_text(e)));
  }
  TempDir temp{pattern};

  auto files = unpack(archive_gz, temp.path);
  if (!files) return err(texts::unpack_failed(files.error()));
  auto exe = std::find(files->begin(), files->end(), name);
  if (exe == files->end()) return err(texts::missing_executable(name.string()));
  struct stat st{};
  if (::stat((temp.path / name).c_str(), &st) != 0 || !(st.st_mode & S_IXUSR))
    return err(texts::not_executable(name.string()));
  // The executable goes last: a new launcher never starts beside old companions.
  std::rotate(exe, exe + 1, files->end());

  for (const auto& rel : *files) {
    fs::path to = dir / rel;
    std::error_code ec;
    if (rel.has_parent_path()) fs::create_directories(to.parent_path(), ec);
    if (ec) return err(texts::replace_failed(to.string(), ec.message()));
    if (::rename((temp.path / rel).c_str(), to.c_str()) != 0)
      return err(texts::replace_failed(to.string(), os_error_text(errno)));
  }
  sync_dir(dir);
  return {};
}

}  // namespace quill::updater

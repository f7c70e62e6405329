#include "util/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/base/random.h"

namespace quill {
namespace {

mode_t mode_bits(FileMode mode) { return mode == FileMode::UserOnly ? 0600 : 0644; }

Error os_error(int e) { return err(os_error_text(e)); }

// Writes every byte or fails with errno set.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the rename itself has happened
  ::fsync(fd);
  ::close(fd);
}

Status write_via_temp(const std::filesystem::path& target, std::string_view bytes, FileMode mode) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path tmp = dir / ("." + target.filename().string() + "." + uuid_v4() + ".tmp");

  // A fresh name opened exclusively without following links: nobody can plant a file or a
  // link there for us to write through, and the mode is right from the first byte.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode_bits(mode));
  if (fd < 0) return os_error(errno);
  int e = 0;
  if (mode == FileMode::UserOnly && ::fchmod(fd, 0600) != 0) e = errno;
  if (e == 0 && !write_all(fd, bytes)) e = errno;
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (e == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) e = errno;
  ::close(fd);
  if (e != 0) {
    ::unlink(tmp.c_str());
    return os_error(e);
  }
  sync_dir(dir);
  return {};
}

}  // namespace

Status write_file_direct(const std::filesystem::path& target, std::string_view bytes, FileMode mode) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  mode_bits(mode));
  if (fd < 0) return os_error(errno);
  int e = 0;
  if (mode == FileMode::UserOnly && ::fchmod(fd, 0600) != 0) e = errno;
  if (e == 0 && !write_all(fd, bytes)) e = errno;
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return os_error(e);
  return {};
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         FileMode mode, bool allow_direct_fallback) {
  Status s = write_via_temp(target, bytes, mode);
  if (s || !allow_direct_fallback) return s;
  return write_file_direct(target, bytes, mode);
}

Result<std::string> read_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return os_error(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string os_error_text(int e) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(e, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(e) + ")";
}

}  // namespace quill

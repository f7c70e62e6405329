#include "util/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

// ".<target name>.<lower-case version-4 UUID>.tmp": the names write_via_temp makes.
bool is_temp_name_of(std::string_view name, std::string_view target_name) {
  constexpr std::size_t kUuid = 36;
  if (name.size() != 1 + target_name.size() + 1 + kUuid + 4 || name[0] != '.' ||
      name.substr(1, target_name.size()) != target_name || name[1 + target_name.size()] != '.' ||
      name.substr(name.size() - 4) != ".tmp")
    return false;
  std::string_view id = name.substr(2 + target_name.size(), kUuid);
  for (std::size_t i = 0; i < kUuid; ++i) {
    char c = id[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (hyphen ? c != '-' : !hex) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer holds an flock on its temporary file until it has renamed it, so a sibling of the
// same target whose lock can be taken was left by a writer that died. Nothing else matches.
void remove_leftover_temps(const std::filesystem::path& dir, const std::string& target_name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (!is_temp_name_of(e->d_name, target_name)) continue;
    int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(::dirfd(d), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
      ::unlinkat(::dirfd(d), e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

// Creates a fresh temporary sibling and locks it. A sweep may remove the file between the
// two steps; the name then no longer leads to it, and a new name is tried.
int create_locked_temp(const std::filesystem::path& dir, const std::string& target_name,
                       FileMode mode, std::filesystem::path& tmp) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    tmp = dir / ("." + target_name + "." + uuid_v4() + ".tmp");
    // A fresh name opened exclusively without following links: nobody can plant a file or a
    // link there for us to write through, and the mode is right from the first byte.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode_bits(mode));
    if (fd < 0) return -1;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      ::close(fd);
      errno = e;
      return -1;
    }
    if (::lstat(tmp.c_str(), &named) == 0 && same_file(held, named)) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

Status write_via_temp(const std::filesystem::path& target, std::string_view bytes, FileMode mode) {
  auto file = AtomicFileWriter::open(target, mode);
  if (!file) return err(file.error());
  if (Status st = file->append(bytes); !st) return st;
  return file->commit();
}

}  // namespace

Result<AtomicFileWriter> AtomicFileWriter::open(const std::filesystem::path& target,
                                                FileMode mode) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = target.filename().string();
  remove_leftover_temps(dir, name);

  AtomicFileWriter w;
  w.fd_ = create_locked_temp(dir, name, mode, w.tmp_);
  if (w.fd_ < 0) return os_error(errno);
  w.target_ = target;
  w.dir_ = dir;
  if (mode == FileMode::UserOnly && ::fchmod(w.fd_, 0600) != 0) {
    int e = errno;
    w.abandon();
    return os_error(e);
  }
  return w;
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      written_(std::exchange(o.written_, 0)),
      tmp_(std::move(o.tmp_)),
      target_(std::move(o.target_)),
      dir_(std::move(o.dir_)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& o) noexcept {
  if (this != &o) {
    abandon();
    fd_ = std::exchange(o.fd_, -1);
    written_ = std::exchange(o.written_, 0);
    tmp_ = std::move(o.tmp_);
    target_ = std::move(o.target_);
    dir_ = std::move(o.dir_);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

Status AtomicFileWriter::append(std::string_view bytes) {
  if (fd_ < 0) return os_error(EBADF);
  if (!write_all(fd_, bytes)) {
    int e = errno;
    abandon();
    return os_error(e);
  }
  // Written back as it comes rather than all at once in commit(): the fsync there would
  // otherwise hold the command lane while a document of a hundred megabytes goes to disk.
  // Best effort; commit() reports what did not reach the disk.
  ::sync_file_range(fd_, written_, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  written_ += static_cast<off_t>(bytes.size());
  return {};
}

Status AtomicFileWriter::commit() {
  if (fd_ < 0) return os_error(EBADF);
  int e = 0;
  if (::fsync(fd_) != 0) e = errno;
  if (e == 0 && ::rename(tmp_.c_str(), target_.c_str()) != 0) e = errno;
  if (e != 0) ::unlink(tmp_.c_str());
  ::close(fd_);  // only now may a sweep treat the name as free
  fd_ = -1;
  if (e != 0) return os_error(e);
  sync_dir(dir_);
  return {};
}

void AtomicFileWriter::abandon() {
  if (fd_ < 0) return;
  ::unlink(tmp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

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

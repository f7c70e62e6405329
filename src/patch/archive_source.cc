/*
 * Lets libarchive read a file prefix followed by an in-memory tail as if they were one file.
 * open() fills a Source, registers it as callback data and starts the reader; from then on
 * libarchive calls read, seek and skip, which share one logical position and one read size. The
 * Source owns the descriptor and the buffer, so it has to outlive the reader.
 */
#include "patch/archive_source.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quill::patch {
namespace {

constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kLargestRead = 1 << 20;

}  // namespace

struct ArchiveFileReader::Source {
  int fd = -1;
  la_int64_t size = 0;  // what the reader sees: `keep` bytes of the file, then the tail
  la_int64_t keep = 0;
  std::string tail;
  la_int64_t pos = 0;
  std::size_t next = kFirstRead;
  // Blocks read from the file are handed out from here without a copy, so each is valid only until
  // the next read.
  std::vector<char> buf = std::vector<char>(kLargestRead);

  ~Source() {
    if (fd >= 0) ::close(fd);
  }

  static la_ssize_t read(archive* a, void* self, const void** out) {
    auto* s = static_cast<Source*>(self);
    if (s->pos >= s->keep) {
      std::size_t at = static_cast<std::size_t>(s->pos - s->keep);
      // Since pos never passes size, this gives 0 once the tail is used up, which libarchive takes
      // as end of data.
      std::size_t n = std::min(s->tail.size() - std::min(at, s->tail.size()), s->next);
      *out = s->tail.data() + at;
      s->pos += static_cast<la_int64_t>(n);
      return static_cast<la_ssize_t>(n);
    }
    // Stops at keep, so one read never mixes file and tail: with keep 5000 the reads are 4096 and
    // 904 bytes, and the next comes from the tail.
    auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(s->next, static_cast<std::uint64_t>(s->keep - s->pos)));
    ssize_t n;
    do n = ::pread(s->fd, s->buf.data(), want, s->pos);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      archive_set_error(a, errno, "read error");
      return -1;
    }
    s->pos += n;
    s->next = std::min(s->next * 4, kLargestRead);
    *out = s->buf.data();
    return n;
  }

  static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) {
    auto* s = static_cast<Source*>(self);
    la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
    // SEEK_END counts the tail: with keep 5000 and a 100-byte tail, offset -22 lands on 5078, byte
    // 78 of the tail.
    s->pos = std::clamp<la_int64_t>(base + offset, 0, s->size);
    s->next = kFirstRead;
    return s->pos;
  }

  static la_int64_t skip(archive*, void* self, la_int64_t request) {
    auto* s = static_cast<Source*>(self);
    la_int64_t n = std::clamp<la_int64_t>(request, 0, s->size - s->pos);
    s->pos += n;
    return n;
  }
};

ArchiveFileReader::ArchiveFileReader() = default;
ArchiveFileReader::~ArchiveFileReader() { reader_.reset(); }

Status ArchiveFileReader::open(const std::filesystem::path& path, void (*configure)(archive*)) {
  return open(path, configure, UINT64_MAX, {});
}

Status ArchiveFileReader::open(const std::filesystem::path& path, void (*configure)(archive*),
                               std::uint64_t keep, std::string tail) {
  // Frees an earlier reader before the next line destroys the source its callbacks point to.
  reader_.reset(archive_read_new());
  source_ = std::make_unique<Source>();
  archive* a = reader_.get();
  configure(a);
  source_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (source_->fd < 0 || ::fstat(source_->fd, &st) != 0) {
    archive_set_error(a, errno, "%s", std::strerror(errno));
    return err(archive_error(a));
  }
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  source_->keep = static_cast<la_int64_t>(std::min(keep, file_size));
  source_->tail = std::move(tail);
  source_->size = source_->keep + static_cast<la_int64_t>(source_->tail.size());
  archive_read_set_callback_data(a, source_.get());
  archive_read_set_read_callback(a, &Source::read);
  archive_read_set_seek_callback(a, &Source::seek);
  archive_read_set_skip_callback(a, &Source::skip);
  if (archive_read_open1(a) != ARCHIVE_OK) return err(archive_error(a));
  return {};
}

}  // namespace quill::patch

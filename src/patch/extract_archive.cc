// Unpacking of patch archives into the applier's private temporary folder.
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
#include "patch/patch_archive.h"
#include "patch/texts.h"
#include "patch/zip_names.h"
#include "util/base/files.h"

namespace quill::patch {
namespace fs = std::filesystem;
namespace {

enum class Kind { kZip, kTarGz, kOther };

Kind kind_of(const std::string& path) {
  if (path.ends_with(".zip")) return Kind::kZip;
  if (path.ends_with(".tar.gz") || path.ends_with(".tgz")) return Kind::kTarGz;
  return Kind::kOther;
}

void configure_zip(archive* a) { archive_read_support_format_zip_seekable(a); }
void configure_tar_gz(archive* a) {
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
}

Status write_member(archive* a, archive_entry* e, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return err(ec.message());
  unsigned mode = created_mode(archive_entry_perm(e), false);
  // O_NOFOLLOW: a member never writes through a link, whatever sits at its place.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error_text(errno));
  ::fchmod(fd, mode);
  auto failure = copy_member_data(a, fd, declared_size(e));
  int close_rc = ::close(fd);
  if (failure) return err(failure->text);
  if (close_rc != 0) return err(os_error_text(errno));
  return {};
}

}  // namespace

Status extract_archive(const fs::path& archive_path, const fs::path& dest) {
  Kind kind = kind_of(archive_path.string());
  if (kind == Kind::kOther) return err(texts::unsupported_archive(archive_path.string()));
  const auto configure = kind == Kind::kZip ? configure_zip : configure_tar_gz;
  const std::size_t block = kind == Kind::kZip ? 8192 : 32 * 1024;

  // Everything is sized up before the first member is written.
  auto declared = declared_total(archive_path, configure, block);
  if (!declared) return err(declared.error());
  if (Status room = check_room(dest, *declared); !room) return room;
  std::optional<ZipNameCheck> names;
  if (kind == Kind::kZip) {
    auto stored = ZipNameCheck::read(archive_path);
    if (!stored) return err(stored.error());
    names = std::move(*stored);
  }

  ArchiveReader reader(archive_read_new());
  archive* a = reader.get();
  configure(a);
  if (archive_read_open_filename(a, archive_path.c_str(), block) != ARCHIVE_OK)
    return err(archive_error(a));

  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_WARN) return err(archive_error(a));
    const char* raw = archive_entry_pathname(e);
    if (!raw) raw = archive_entry_pathname_utf8(e);
    if (names && names->skip(raw ? raw : "")) continue;  // its stored name holds a NUL
    if (!raw) continue;
    std::string_view name(raw);
    auto rel = safe_relative_path(name);
    if (!rel) continue;
    fs::path target = dest / *rel;
    if (is_directory(e) || name.ends_with('/')) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return err(ec.message());
      continue;
    }
    if (!is_plain_file(e)) continue;  // links and devices are never created
    if (Status st = write_member(a, e, target); !st) return st;
  }
}

}  // namespace quill::patch

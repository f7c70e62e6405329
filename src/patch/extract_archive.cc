// Unpacking of patch archives into the applier's private temporary folder.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "patch/archive_io.h"
#include "patch/disk_room.h"
#include "patch/patch_archive.h"
#include "patch/texts.h"
#include "patch/zip_member.h"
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

// Members held in memory whole when read in one piece: a patch and what it replaces are held
// whole later anyway, and a larger member streams through the zip reader.
constexpr std::uint64_t kWholeMember = 256u << 20;

// A piece at a time: one write of hundreds of megabytes runs into the kernel's throttling of
// dirty pages far harder than the same bytes in pieces.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, std::min<std::size_t>(n, 1 << 20));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// `whole`, when given, is the member's content, read already; else the zip reader's data.
Status write_member(archive* a, archive_entry* e, const fs::path& target,
                    const ZipMemberReader::Bytes* whole) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return err(ec.message());
  unsigned mode = created_mode(archive_entry_perm(e), false);
  // O_NOFOLLOW: a member never writes through a link, whatever sits at its place.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error_text(errno));
  ::fchmod(fd, mode);
  std::optional<CopyFailure> failure;
  if (!whole) failure = copy_member_data(a, fd, declared_size(e));
  else if (!write_all(fd, whole->data.get(), whole->size)) failure = CopyFailure{false, os_error_text(errno)};
  int close_rc = ::close(fd);
  if (failure) return err(failure->text);
  if (close_rc != 0) return err(os_error_text(errno));
  return {};
}

}  // namespace

Status extract_archive(const fs::path& archive_path, const fs::path& dest, KeptMembers* kept) {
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
  // Entry k is stored member k when every record stands alone and no name holds a NUL (the
  // reader then yields every member, in offset order).
  const bool by_member = names && names->records_stand_alone() &&
                         std::none_of(names->members().begin(), names->members().end(),
                                      [](const ZipNameCheck::Member& m) { return m.nul; });
  std::optional<ZipMemberReader> members;
  if (by_member) members.emplace(archive_path);

  for (std::size_t k = 0;; ++k) {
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
    std::optional<ZipMemberReader::Bytes> whole;
    if (members && k < names->members().size() && names->members()[k].name == name)
      whole = members->read(names->members()[k], kWholeMember);
    // A member written again takes the place of what an earlier one left, kept or not.
    if (kept) {
      if (auto it = kept->files.find(target); it != kept->files.end()) {
        kept->total -= it->second.size;
        kept->files.erase(it);
      }
    }
    const bool keep = kept && whole && name.ends_with(".patch") &&
                      whole->size <= KeptMembers::kBytes - kept->total;
    static const ZipMemberReader::Bytes kNothing{};
    if (Status st = write_member(a, e, target, keep ? &kNothing : whole ? &*whole : nullptr); !st)
      return st;
    if (keep) {
      kept->total += whole->size;
      kept->files.emplace(target, std::move(*whole));
    }
  }
}

}  // namespace quill::patch

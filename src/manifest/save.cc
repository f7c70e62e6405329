// Manifest file names and the crash-safe save with its persistent-cache copy.
#include "manifest/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "manifest/dirs.h"
#include "util/base/lines.h"
#include "manifest/texts.h"
#include "security/path_component.h"
#include "util/base/files.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::manifest {

Result<std::string> manifest_file_name(const std::string& game_id, const std::string& language) {
  std::string name = game_id + "_" + language + ".json";
  if (!security::is_safe_path_component(game_id) || !security::is_safe_path_component(language) ||
      !security::is_safe_path_component(name))
    return err(texts::fill(texts::kUnsafeName, game_id, language));
  return name;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec && !fs::is_directory(dir)) return err(os_error_text(ec.value()));
  return {};
}

Result<std::string> read_text_file(const fs::path& p) {
  auto bytes = read_file(p);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return err(std::string(texts::kNotUtf8));
  return bytes;
}

namespace {

// True when the path names a regular file, not a link, that already holds exactly `content`.
// A page opens a game by reading its manifest, which is mostly the text saved last time:
// rewriting it would cost a fresh file and two fsyncs to change nothing.
bool already_holds(const fs::path& p, std::string_view content) {
  // Not blocking: a FIFO in its place must not hold the save up.
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) == content.size();
  char buf[65536];
  for (std::size_t at = 0; same;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == content.size();
      break;
    }
    auto got = static_cast<std::size_t>(n);
    same = got <= content.size() - at && content.compare(at, got, std::string_view(buf, got)) == 0;
    at += got;
  }
  ::close(fd);
  return same;
}

}  // namespace

// The whole new text or the old file, never a mix: write_file_atomic writes a fresh sibling,
// flushes it and renames it over the target. Without a direct-write fallback, a full disk or a
// crash mid-write cannot truncate a good manifest.
Status save_manifest(const fs::path& target, std::string_view content) {
  fs::path parent = target.parent_path();
  if (!parent.empty() && !path_exists(parent)) {
    err_line(texts::fill(texts::kCreatingStructure, quoted_path(parent)));
    if (Status st = create_dirs(parent); !st)
      return err(texts::fill(texts::kCreateDirFailed, st.error()));
  }
  err_line(texts::fill(texts::kSavingTo, quoted_path(target)));
  // A target that already holds the text is left as it is; the lines read as for a save.
  if (Status st = already_holds(target, content) ? Status() : write_file_atomic(target, content); !st) {
    err_line(texts::fill(texts::kTempWriteFailed, st.error()));
    return err(texts::fill(texts::kDiskWriteFailed, st.error()));
  }
  err_line(texts::fill(texts::kWroteTemp, content.size()));
  err_line(texts::kRenamed);

  if (!target.has_filename()) return {};
  fs::path cache_dir = persistent_cache_dir();
  if (target.string().find("game-manifests") != std::string::npos) cache_dir /= "game-manifests";
  if (!path_exists(cache_dir)) {
    err_line(texts::fill(texts::kCreatingCacheSub, quoted_path(cache_dir)));
    if (Status st = create_dirs(cache_dir); !st) {
      err_line(texts::fill(texts::kCacheDirFailed, st.error()));
      return {};
    }
  }
  fs::path cache_file = cache_dir / target.filename();
  err_line(texts::fill(texts::kSavingToCache, quoted_path(cache_file)));
  if (Status st = already_holds(cache_file, content) ? Status() : write_file_atomic(cache_file, content); !st) {
    err_line(texts::fill(texts::kCacheTempFailed, st.error()));
    return {};
  }
  err_line(texts::kSavedToCache);
  return {};
}

}  // namespace quill::manifest

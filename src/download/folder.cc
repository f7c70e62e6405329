#include "download/folder.h"

#include <vector>

#include "util/base/lines.h"
#include "download/texts.h"
#include "util/base/files.h"

namespace quill::download {
namespace fs = std::filesystem;

Status prepare_game_folder(const fs::path& folder, const std::function<void()>& once_there) {
  std::error_code ec;
  auto st = fs::status(folder, ec);
  if (ec || !fs::exists(st)) {
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec) return err(os_error_text(ec.value()));
    if (once_there) once_there();
    return {};
  }
  out_line(texts::cat(texts::kClearing, folder.string()));
  if (once_there) once_there();
  fs::directory_iterator it(folder, ec);
  if (ec) {
    err_line(texts::cat(texts::kReadDirFailed, os_error_text(ec.value())));
    return {};
  }
  // Listed first, removed after: removing while reading the folder could skip entries.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    std::error_code kind_ec;
    const bool real_dir = fs::is_directory(fs::symlink_status(entry, kind_ec));
    std::error_code rm;
    if (real_dir) {
      out_line(texts::cat(texts::kRemovingDir, entry.string()));
      fs::remove_all(entry, rm);
    } else {
      out_line(texts::cat(texts::kRemovingFile, entry.string()));
      fs::remove(entry, rm);
    }
    if (rm) err_line(texts::remove_failed(entry.string(), os_error_text(rm.value())));
  }
  return {};
}

}  // namespace quill::download

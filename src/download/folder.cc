#include "download/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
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

namespace {

std::mutex g_games_mu;
std::set<std::string>& claimed_games() {
  static std::set<std::string> games;
  return games;
}

}  // namespace

std::unique_ptr<GameWriter> GameWriter::claim(const std::string& game_id) {
  std::lock_guard lock(g_games_mu);
  if (!claimed_games().insert(game_id).second) return nullptr;
  return std::unique_ptr<GameWriter>(new GameWriter(game_id));
}

fs::path folder_lock_path(const fs::path& folder) {
  return folder.parent_path() / ("." + folder.filename().string() + ".lock");
}

Result<bool> GameWriter::lock_folder(const fs::path& folder) {
  if (fd_ >= 0) return true;
  const fs::path parent = folder.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::exists(fs::symlink_status(parent, ec))) {
    fs::create_directories(parent, ec);
    if (ec) return err(os_error_text(ec.value()));
  }
  // Read-only is enough for flock. Close-on-exec: a game or browser started while the lock is
  // held must not keep it once the launcher lets go or dies.
  int fd = ::open(folder_lock_path(folder).c_str(),
                  O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return err(os_error_text(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) return false;
    return err(os_error_text(why));
  }
  fd_ = fd;
  return true;
}

void GameWriter::release() {
  // The file stays: removing it would let a process that opened it just before lock a file
  // nobody else can find any more.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (claimed_) {
    std::lock_guard lock(g_games_mu);
    claimed_games().erase(game_id_);
  }
  claimed_ = false;
}

GameWriter::~GameWriter() { release(); }

}  // namespace quill::download

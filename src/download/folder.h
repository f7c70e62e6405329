#pragma once
// Readying the game folder for a full build, and the one writer a game folder has at a time.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "util/base/result.h"

namespace quill::download {

// Creates a missing folder (the error is the system's text), or empties an existing one. Links
// inside it are removed as links; what they point to is never touched. Entries that cannot be
// removed are logged and left. `once_there` runs as soon as the folder exists, before any old
// entry goes; a folder that cannot be created never runs it.
Status prepare_game_folder(const std::filesystem::path& folder,
                           const std::function<void()>& once_there);

// A download's hold on its game, from before the folder is touched until the record is
// written. In this process a game id has one holder; across processes the game folder has one,
// through an flock on ".<folder name>.lock" beside the folder. The kernel drops the flock of a
// holder that dies, so a crashed launcher never keeps the next one out.
class GameWriter {
 public:
  // Nothing while another download of the game runs in this process.
  static std::unique_ptr<GameWriter> claim(const std::string& game_id);

  // False while another holder, in any process, has the folder; an error (the system's text)
  // when the install directory or the lock file cannot be made.
  Result<bool> lock_folder(const std::filesystem::path& folder);

  // Lets go of the folder and the game; later calls do nothing.
  void release();

  ~GameWriter();
  GameWriter(const GameWriter&) = delete;
  GameWriter& operator=(const GameWriter&) = delete;

 private:
  explicit GameWriter(std::string game_id) : game_id_(std::move(game_id)) {}

  std::string game_id_;
  bool claimed_ = true;
  int fd_ = -1;
};

// Where the folder's lock file lives.
std::filesystem::path folder_lock_path(const std::filesystem::path& folder);

}  // namespace quill::download

#pragma once
// Readying the game folder for a full build.
#include <filesystem>
#include <functional>

#include "util/base/result.h"

namespace quill::download {

// Creates a missing folder (the error is the system's text), or empties an existing one. Links
// inside it are removed as links; what they point to is never touched. Entries that cannot be
// removed are logged and left. `once_there` runs as soon as the folder exists, before any old
// entry goes; a folder that cannot be created never runs it.
Status prepare_game_folder(const std::filesystem::path& folder,
                           const std::function<void()>& once_there);

}  // namespace quill::download

#pragma once
// Readying the game folder for a full build.
#include <filesystem>

#include "util/base/result.h"

namespace quill::download {

// Creates a missing folder (the error is the system's text), or empties an existing one. Links
// inside it are removed as links; what they point to is never touched. Entries that cannot be
// removed are logged and left.
Status prepare_game_folder(const std::filesystem::path& folder);

}  // namespace quill::download

#pragma once
// Install directories and the joining of path texts as the record stores them.
#include <string>

#include "util/base/result.h"

namespace quill::install {

// left joined with part: an absolute part replaces left; otherwise one '/' goes between them
// unless left is empty or already ends in '/'. An empty part only adds the '/'.
std::string join_path(const std::string& left, const std::string& part);

// A game id names exactly one folder under the install directory: not empty, not "." or "..",
// and without '/', '\\' or NUL.
bool is_safe_folder_name(const std::string& game_id);

// install_dir joined with the game id, or an error when the id is no safe folder name.
Result<std::string> game_folder(const std::string& install_dir, const std::string& game_id);

// ~/Games/Tellvoxia when it exists or can be created, else ~/Kavrowerk/Games (not created);
// "." stands for the home folder when there is none. Never fails.
std::string default_install_dir();

}  // namespace quill::install

#pragma once
// Game ids and language codes end up in file names ("<game>_<lang>.json", token files, game
// folders). Anything that could name another directory is refused before it reaches a path.
#include <string_view>

namespace quill::security {

// One non-empty path component: no '/', '\\', ':' or NUL, and neither "." nor "..".
bool is_safe_path_component(std::string_view name);

}  // namespace quill::security

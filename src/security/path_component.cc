/*
 * Refuses empty and dot-only directory names, then looks for forbidden characters.
 */
#include "security/path_component.h"

namespace quill::security {

bool is_safe_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set; otherwise the view would end before it.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace quill::security

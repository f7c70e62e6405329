#pragma once
// Rebuilds a file from its old bytes and a raw bsdiff record stream (no header, no
// compression): records of diff length, extra length and seek, each followed by its
// difference and extra bytes.
#include <string>
#include <string_view>

namespace quill::patch {

enum class BspatchError { kNone, kInvalidData, kUnexpectedEnd };

// Appends the new file to `out`. Every record is checked against what the patch and the old
// file really hold before anything is allocated or built, so a hostile patch can neither
// over-allocate nor read out of range; on failure `out` is left as it was.
BspatchError bspatch(std::string_view old_bytes, std::string_view patch, std::string& out);

}  // namespace quill::patch

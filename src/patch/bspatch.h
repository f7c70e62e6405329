#pragma once
// Rebuilds a file from its old bytes and a raw bsdiff record stream (no header, no
// compression): records of diff length, extra length and seek, each followed by its
// difference and extra bytes.
#include <string>
#include <string_view>

namespace quill::patch {

enum class BspatchError { kNone, kInvalidData, kUnexpectedEnd };

// Appends the new file to `out`. On failure `out` holds a partial result to discard.
// Every length is checked against what the patch and the old file really hold before
// anything is allocated or read, so a hostile patch can neither over-allocate nor read
// out of range.
BspatchError bspatch(std::string_view old_bytes, std::string_view patch, std::string& out);

}  // namespace quill::patch

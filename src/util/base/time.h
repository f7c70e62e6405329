#pragma once
// RFC 3339 date-times, as builds and tokens carry them.
#include <chrono>
#include <optional>
#include <string_view>

namespace quill {

// Full date-time with 'T'/'t' or ' ' separator, optional fraction, 'Z'/'z' or +hh:mm offset.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace quill

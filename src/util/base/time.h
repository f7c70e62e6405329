#pragma once
// RFC 3339 date-times, as builds and tokens carry them.
#include <chrono>
#include <optional>
#include <string_view>

namespace quill {

// The form game manifests are read in: date, 'T'/'t'/' ', hh:mm:ss, optional fraction, spaces
// allowed before the offset, offset 'Z'/'z', "UTC" in any case, or a sign with hh:mm or hhmm;
// trailing white space allowed. Impossible dates and out-of-range fields fail. Second 60 (a
// leap second) counts as the first second of the next minute. Instants outside what
// system_clock holds (about 1678 to 2261) fail.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// Plain RFC 3339 only: 'T'/'t'/' ' separator, optional fraction, 'Z'/'z' or a sign with hh:mm,
// nothing before or after.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339_strict(std::string_view text);

}  // namespace quill

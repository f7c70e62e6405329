#pragma once
// UTF-8 checks, Unicode White_Space trimming and the quoted form of a path in diagnostics.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quill {

bool is_valid_utf8(std::string_view s);
// Decodes the code point at s[i] and advances i; an invalid sequence yields U+FFFD and i moves
// past its maximal invalid subpart.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// Invalid sequences become U+FFFD.
std::string to_valid_utf8(std::string_view s);
// Trims every Unicode White_Space code point from both ends (valid UTF-8 expected).
std::string_view trim_white_space(std::string_view s);

// Path as written in diagnostic lines: between double quotes, '\\' and '"' escaped,
// \n \r \t as escapes, other unprintables as \u{hex}; bytes that are not UTF-8 as \xNN.
std::string quoted_path(const std::filesystem::path& p);

}  // namespace quill

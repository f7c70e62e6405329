#pragma once
// UTF-8 walking shared by the reader's messages and the writer: invalid sequences become one
// U+FFFD per maximal invalid subpart, so broken text never stops a message or a write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::json::detail {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes the code point at s[i] and advances i; invalid input yields U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i);
bool valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);

}  // namespace quill::json::detail

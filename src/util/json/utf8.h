#pragma once
// UTF-8 walking shared by the reader's messages and the writer: invalid sequences become one
// U+FFFD per maximal invalid subpart, so broken text never stops a message or a write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/base/text.h"

namespace quill::json::detail {

inline constexpr char32_t replacement = 0xFFFD;

using quill::append_utf8;
using quill::next_code_point;
bool valid_utf8(std::string_view s);

}  // namespace quill::json::detail

#pragma once
// Standard reason phrases of HTTP status codes.
#include <string>
#include <string_view>

namespace quill::http {

// The registered reason phrase, or an empty view for a code without one.
std::string_view canonical_reason(int code);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int code);

}  // namespace quill::http

#include "util/http/status.h"

#include <algorithm>
#include <array>
#include <utility>

#include "util/http/texts.h"

namespace quill::http {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 60> kReasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

constexpr bool sorted_without_gaps() {
  for (std::size_t i = 1; i < kReasons.size(); ++i) {
    if (kReasons[i - 1].first >= kReasons[i].first) return false;
  }
  return true;
}
static_assert(sorted_without_gaps(), "the reason table must be sorted and fully filled");

}  // namespace

std::string_view canonical_reason(int code) {
  auto it = std::lower_bound(kReasons.begin(), kReasons.end(), code,
                             [](const auto& row, int c) { return row.first < c; });
  if (it == kReasons.end() || it->first != code) return {};
  return it->second;
}

std::string status_text(int code) {
  std::string_view reason = canonical_reason(code);
  if (reason.empty()) reason = texts::kUnknownStatus;
  std::string out = std::to_string(code);
  out += ' ';
  out += reason;
  return out;
}

}  // namespace quill::http

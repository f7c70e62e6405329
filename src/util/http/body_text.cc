#include <string>

#include "util/base/text.h"
#include "util/http/client.h"

namespace quill::http {
namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The charset parameter of the Content-Type, lower-cased; empty when none is named.
std::string charset_of(const Headers& headers) {
  auto type = headers.get("Content-Type");
  if (!type) return {};
  std::string t = lower_ascii(*type);
  auto at = t.find("charset=");
  if (at == std::string::npos) return {};
  std::string cs = t.substr(at + 8);
  if (auto end = cs.find_first_of("; \t"); end != std::string::npos) cs.resize(end);
  if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
  return cs;
}

}  // namespace

std::string body_text(const Response& r) {
  const std::string cs = charset_of(r.headers);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1" || cs == "us-ascii") {
    std::string out;
    out.reserve(r.body.size());
    for (unsigned char c : r.body) {
      if (c < 0x80) {
        out += char(c);
      } else {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  return to_valid_utf8(r.body);
}

}  // namespace quill::http

/*
 * Turns a response body into UTF-8 text. The charset parameter picks the path: names treated as
 * Latin-1 are widened byte by byte, and all else, a missing charset included, is taken as UTF-8
 * with bad sequences replaced.
 */
#include <string>
#include <utility>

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

// US-ASCII can share this path because its bytes below 0x80 pass through widened unchanged.
bool is_latin1(const std::string& charset) {
  return charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" ||
         charset == "us-ascii";
}

std::string widened(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  for (unsigned char c : body) {
    if (c < 0x80) {
      out += char(c);
    } else {
      // A Latin-1 byte is its own code point, so from 0x80 up it takes two UTF-8 bytes: 0xE9
      // becomes 0xC3 0xA9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string body_text(const Response& r) {
  return is_latin1(charset_of(r.headers)) ? widened(r.body) : to_valid_utf8(r.body);
}

// A valid UTF-8 body (a manifest of megabytes) becomes the text itself, without a copy.
std::string body_text(Response&& r) {
  if (is_latin1(charset_of(r.headers))) return widened(r.body);
  if (is_valid_utf8(r.body)) return std::move(r.body);
  return to_valid_utf8(r.body);
}

}  // namespace quill::http

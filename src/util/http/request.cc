/*
 * Fills in a Request's credentials and body. Each helper returns the same Request so that calls
 * can be chained, and writes its header with set, so bearer after basic leaves only the bearer
 * token. Form bodies pass through form_urlencode, which runs each name and value through
 * form_component.
 */
#include <string>

#include "util/base/encoding.h"
#include "util/http/client.h"

namespace quill::http {
namespace {

void form_component(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned bytes keep c >> 4 within 0 to 15 for kHex. UTF-8 is escaped byte by byte: "é&"
  // becomes %C3%A9%26.
  for (unsigned char c : bytes) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least '=', so out is empty only before the first one.
    if (!out.empty()) out += '&';
    form_component(out, name);
    out += '=';
    form_component(out, value);
  }
  return out;
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string joined;
  joined.reserve(user.size() + 1 + password.size());
  joined.append(user).append(":").append(password);
  return "Basic " + base64_encode(joined);
}

Request& Request::bearer(std::string_view token) {
  headers.set("Authorization", "Bearer " + std::string(token));
  return *this;
}

Request& Request::basic(std::string_view user, std::string_view password) {
  headers.set("Authorization", basic_authorization(user, password));
  return *this;
}

Request& Request::form(const FormPairs& pairs) {
  // Only an exact GET changes; a PUT set before stays.
  if (method == "GET") method = "POST";
  body = form_urlencode(pairs);
  headers.set("Content-Type", "application/x-www-form-urlencoded");
  return *this;
}

Request& Request::json(std::string text) {
  if (method == "GET") method = "POST";
  body = std::move(text);
  headers.set("Content-Type", "application/json");
  return *this;
}

}  // namespace quill::http

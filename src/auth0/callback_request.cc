/*
 * Decides how to answer one request to the callback address and whether it ends the sign-in. The
 * checks run from the outside in: encoding, method, address, state, then error or code. A verdict
 * with ends set stops the listener with that result; one without it only selects the page, and the
 * listener goes on waiting.
 */
#include "auth0/callback_request.h"

#include <map>
#include <vector>

#include "util/base/text.h"
#include "util/url/percent.h"

namespace quill::auth0 {
namespace {

constexpr std::size_t kProviderTextChars = 240;

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Expects valid UTF-8 and moves i to the next character. For "é", bytes C3 A9, it computes (0x03
// << 6) | 0x29 = 0xE9.
char32_t decode_at(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Splits valid UTF-8 at Unicode white space, dropping empty pieces.
std::vector<std::string> split_white(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t at = i;
    char32_t c = decode_at(line, i);
    if (is_unicode_space(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(line.substr(at, i - at));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Control characters dropped, then at most 240 characters.
std::string provider_text(std::string_view v) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < v.size() && chars < kProviderTextChars;) {
    std::size_t at = i;
    char32_t c = decode_at(v, i);
    // Dropped characters do not count towards the limit.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(v.substr(at, i - at));
    ++chars;
  }
  return out;
}

}  // namespace

CallbackVerdict judge_callback_request(std::string_view buf, const url::Url& callback,
                                       const std::string& expected_state) {
  // Has to come before split_white, whose decoding relies on valid UTF-8.
  if (!is_valid_utf8(buf)) return {};
  std::string_view line(buf);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto pieces = split_white(line);
  if (pieces.empty() || pieces[0] != "GET") return {405, texts::kInvalidRequest, {}};
  std::string target = pieces.size() > 1 ? pieces[1] : "";
  // A target such as "/oauth2/callback?code=x" takes scheme, host and port from the callback. An
  // absolute target brings its own, which is why all four parts are compared below.
  auto u = url::Url::parse(target, &callback);
  if (!u) return {};
  if (u->scheme() != callback.scheme() || u->hostname() != callback.hostname() ||
      u->port_or_default() != callback.port_or_default() || u->pathname() != callback.pathname())
    return {404, texts::kNotFound, {}};

  std::map<std::string, std::vector<std::string>> params;
  for (auto& [k, v] : url::form_decode(u->query().value_or(""))) params[k].push_back(v);
  // A repeated parameter counts as absent: "state=a&state=b" gives null, so no choice between the
  // values is made.
  auto single = [&](const std::string& name) -> const std::string* {
    auto it = params.find(name);
    return it != params.end() && it->second.size() == 1 ? &it->second[0] : nullptr;
  };

  const std::string* state = single("state");
  // State is checked before error and code, so a request that does not belong to this sign-in
  // cannot end it.
  if (!state || *state != expected_state) return {400, texts::kStateMessage, {}};
  // An error takes precedence over a code sent alongside it and ends the listener with the
  // provider's text.
  if (const std::string* error = single("error")) {
    const std::string* description = single("error_description");
    std::string desc = description ? provider_text(*description) : "";
    return {400, texts::kProviderMessage, err(texts::provider_error(provider_text(*error), desc))};
  }
  // An empty code falls through to the last return, which leaves the listener waiting.
  if (const std::string* code = single("code"); code && !code->empty())
    return {200, "", Result<std::string>(*code)};
  return {400, texts::kStateMessage, {}};
}

}  // namespace quill::auth0

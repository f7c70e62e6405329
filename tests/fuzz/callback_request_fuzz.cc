// The sign-in callback listener's request head. Only a GET of the callback's path with the
// expected state ends the sign-in: with a code (200), or with the provider's error, whose texts
// carry no control character and at most 240 characters each.
#include <string>

#include "auth0/callback_request.h"
#include "fuzz/fuzz.h"
#include "util/base/text.h"

namespace {

using quill::fuzz::require;
namespace auth0 = quill::auth0;
constexpr std::string_view kState = "st4te-Of-this_sign.in~";

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto callback = *quill::url::Url::parse("http://127.0.0.1:42819/oauth2/callback");
  const std::string_view head = quill::fuzz::bytes(data, size);
  const auto v = auth0::judge_callback_request(head, callback, std::string(kState));

  require(v.status == 200 || v.status == 400 || v.status == 404 || v.status == 405, "a known status");
  if (!v.ends) {
    require(v.status != 200, "only an ending request is answered 200");
    return 0;
  }
  require(quill::is_valid_utf8(head), "an ending request is UTF-8");
  require(head.find("GET") != std::string_view::npos, "an ending request is a GET");
  if (*v.ends) {
    require(v.status == 200 && !v.ends->value().empty(), "a code ends with 200");
    return 0;
  }
  require(v.status == 400, "a provider error is answered 400");
  const std::string& text = v.ends->error();
  require(!has_control(text), "a provider's text carries no control character");
  require(characters(text) <= 2 * 240 + 40, "a provider's text is bounded");
  return 0;
}

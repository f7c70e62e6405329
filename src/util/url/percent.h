#pragma once
// Percent-encoding sets of URLs and the application/x-www-form-urlencoded format.
// Everything works on bytes: a character outside ASCII is its UTF-8 bytes, each of
// which is encoded by every set.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::url {

enum class EncodeSet {
  C0Control,     // C0 controls and every byte above 0x7E
  Fragment,      // C0Control + space " < > `
  Query,         // C0Control + space " # < >
  SpecialQuery,  // Query + '
  Path,          // Query + ? ^ ` { }
  Userinfo,      // Path + / : ; = @ [ \ ] |
  Component,     // Userinfo + $ % & + ,
  Form,          // Component + ! ' ( ) ~
  Unreserved,    // everything but ASCII letters, digits and - . _ ~
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Each byte in the set becomes '%' and two upper-case hex digits.
std::string percent_encode(std::string_view bytes, EncodeSet set);

// "%XY" with two hex digits becomes that byte; any other '%' stays as it is.
// The result is raw bytes, not necessarily valid UTF-8.
std::string percent_decode(std::string_view text);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// name=value pairs joined by '&'; space becomes '+', bytes outside
// letters, digits and * - . _ become %XY.
std::string form_encode(const FormPairs& pairs);
std::string form_encode_component(std::string_view bytes);

// Splits on '&', skips empty parts, splits each at its first '=', turns '+' into a
// space, percent-decodes, and replaces invalid UTF-8 by U+FFFD.
FormPairs form_decode(std::string_view query);

}  // namespace quill::url

/*
 * Encodes and decodes URL text byte by byte, and builds and splits form data on top of that. The
 * encoders ask in_encode_set about each byte and write those in the set through append_encoded.
 * form_encode and form_decode add the pair syntax, with '+' for a space. No state is kept between
 * calls.
 */
#include "util/url/percent.h"

#include "util/base/encoding.h"
#include "util/base/text.h"

namespace quill::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool contains(std::string_view chars, unsigned char c) {
  return chars.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_encoded(std::string& out, unsigned char c) {
  out += '%';
  // The high half of the byte comes first: 0xE9 becomes "%E9".
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // This set lists what to keep rather than what to encode, so it is settled before the range test
  // and the switch.
  if (set == EncodeSet::Unreserved) return !is_alnum(c) && !contains("-._~", c);
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return contains(" \"<>`", c);
    case EncodeSet::Query:
      return contains(" \"#<>", c);
    case EncodeSet::SpecialQuery:
      return contains(" \"#<>'", c);
    case EncodeSet::Path:
      return contains(" \"#<>?^`{}", c);
    case EncodeSet::Userinfo:
      return contains(" \"#<>?`{}/:;=@[\\]^|", c);
    case EncodeSet::Component:
      return contains(" \"#<>?`{}/:;=@[\\]^|$%&+,", c);
    case EncodeSet::Form:
      return contains(" \"#<>?`{}/:;=@[\\]^|$%&+,!'()~", c);
    case EncodeSet::Unreserved:
      break;
  }
  return true;
}

// Whether '%' is in the set decides what happens to existing escapes: "%20" passes Path unchanged
// but becomes "%2520" under Component.
std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      append_encoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "100%" and "%4" stay as they are. Decoded bytes are
    // not scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string form_encode_component(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    // The space is handled first because Form contains it and would give "%20".
    if (c == ' ') {
      out += '+';
    } else if (in_encode_set(c, EncodeSet::Form)) {
      append_encoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even an empty pair writes '=', so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += form_encode_component(name);
    out += '=';
    out += form_encode_component(value);
  }
  return out;
}

FormPairs form_decode(std::string_view query) {
  FormPairs pairs;
  auto decode = [](std::string_view part) {
    // Plus signs must go before percent-decoding, or an escaped plus would turn into a space:
    // "a+b%2Bc" gives "a b+c".
    std::string plus(part);
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    // Decoded values end up in JSON answers and messages, which need valid UTF-8.
    return quill::to_valid_utf8(percent_decode(plus));
  };
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      // Without '=', eq is npos and the whole part is the name: "a" gives ("a", ""), while "a=b=c"
      // gives ("a", "b=c").
      std::string_view name = part.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    // After the last part, start is one past query.size(), which ends the loop.
    start = end + 1;
  }
  return pairs;
}

}  // namespace quill::url

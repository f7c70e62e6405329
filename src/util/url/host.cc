/*
 * Checks the host text of a URL and rewrites it in one normal form. parse_host picks the route:
 * brackets lead to IPv6, a non-special scheme to an opaque host, and the rest is percent-decoded,
 * mapped to ASCII if needed, checked and lower-cased. A domain whose last label looks numeric must
 * then parse as IPv4, or the whole host is refused. Failure is an empty optional at every stage,
 * and addresses are rebuilt from their numeric value, so different spellings of one address give
 * the same text.
 */
#include "util/url/host.h"

#include <unicode/uidna.h>

#include <vector>

#include "util/url/percent.h"

namespace quill::url {
namespace {

constexpr uint64_t kTooBig = uint64_t{1} << 40;  // any IPv4 part above 2^32 is an error

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(unsigned char c) {
  // '%' is refused because this runs after decoding: one still present would be ambiguous in the
  // result.
  return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Keeps empty parts, so "a." gives "a" and "", and the result has at least one part even for empty
// input. Callers rely on that when they use back().
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, 0x hex, or 0-prefixed octal.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    // "0x" alone leaves no digits and counts as 0.
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    int d = hex_digit(c);
    // The radix test refuses 8 and 9 in octal and letters in decimal.
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * radix + d;
    // Clamping keeps long digit strings from wrapping round to a small, acceptable value; one more
    // step from 2^40 still fits 64 bits.
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is ignored, as in parse_ipv4.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    // Decided before parsing, so that "09", which is not valid octal, still counts as a number and
    // the host is refused instead of passing as a domain.
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// UTS #46 ToASCII as URLs use it: non-transitional (so "ß" stays a letter of its own), with
// the bidi and joiner rules, without the STD3 rules (the forbidden code points are checked
// after), and neither the hyphen rules nor DNS lengths: a name such as "-x-" or "a..b" is
// looked up as written. Invalid UTF-8 maps to U+FFFD, which is refused.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Opened once and kept for the life of the process. If opening fails, the null pointer makes
  // every domain that needs mapping fail.
  static UIDNA* const idna = [] {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &ec);
    return U_FAILURE(ec) ? nullptr : p;
  }();
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                     UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if (!idna || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 4 + 16, '\0');
  for (;;) {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                             out.data(), static_cast<int32_t>(out.size()), &info, &ec);
    if (ec == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the length needed, so the next round has enough room.
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    // ICU reports rule violations in info.errors while ec still shows success, so both need
    // testing.
    if (U_FAILURE(ec) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

// A label in Punycode form must decode to a valid one, so it goes through the mapping too.
bool has_ace_label(std::string_view domain) {
  for (std::string_view label : split_dots(domain)) {
    // Or-ing 0x20 folds ASCII case, so "XN--" is found too; lower-casing happens only later.
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-')
      return true;
  }
  return false;
}

// An opaque host is not decoded, lower-cased or tried as IPv4.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (c != '%' && forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return percent_encode(input, EncodeSet::C0Control);
}

}  // namespace

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  uint64_t last = numbers.back();
  // The last part fills all the bytes the earlier ones leave. "127.1" has two parts, so the last
  // may be anything below 2^24, and the address is 127 << 24 plus 1, that is 127.0.0.1. With four
  // parts the limit is 256.
  if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = last;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

// Fills slots from the left and notes in compress the slot after "::"; the groups that follow it
// are moved to the right end once their number is known.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t slot = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  // Gives -1 past the end, so looking ahead needs no separate bounds check.
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" itself takes one slot, which stays zero.
    compress = ++slot;
  }
  while (at(p) != -1) {
    if (slot == 8) return std::nullopt;
    // The single colon after a group is consumed with that group, so one seen here is the second
    // of a "::", which may occur once.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++slot;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // Stops at four digits; a fifth is neither colon nor end and is refused below.
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_digit(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // Trailing dotted IPv4, as in ::ffff:127.0.0.1.
      if (length == 0) return std::nullopt;
      // Steps back to read the same digits again as decimal.
      p -= length;
      // The IPv4 tail needs two free slots.
      if (slot > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != -1) {
        int part = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          int n = at(p) - '0';
          if (part == -1) {
            part = n;
          } else if (part == 0) {
            // A digit after a leading zero is refused, so "01" fails here although parse_ipv4
            // would read it as octal.
            return std::nullopt;
          } else {
            part = part * 10 + n;
          }
          if (part > 255) return std::nullopt;
          ++p;
        }
        // Two parts share a slot: 127 then 0 gives 0x7F00, and slot moves on after the second and
        // fourth parts.
        address[slot] = static_cast<uint16_t>(address[slot] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++slot;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A lone colon at the end is an error; "1::" passes because its second colon is still
      // unread.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[slot++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Number of groups after "::". For "1::2", compress is 2 and slot 3, so one swap exchanges
    // slots 2 and 7, leaving 1, six zeros and 2. Working from the last group backwards keeps their
    // order.
    size_t swaps = slot - *compress;
    slot = 7;
    while (slot != 0 && swaps > 0) {
      std::swap(address[slot], address[*compress + swaps - 1]);
      --slot;
      --swaps;
    }
  } else if (slot != 8) {
    // Without "::" all eight groups must be written out.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero slots becomes "::".
  int compress = -1;
  // Starting at 1 leaves a single zero slot written as "0"; the strict comparison below keeps the
  // first of equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == compress) {
      // After an earlier slot one colon is already written, so a single one completes the "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written so that zero gives "0".
      if (d != 0 || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  // Tested before special, so bracketed IPv6 works for both kinds of scheme.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (!special) return parse_opaque_host(input);

  // Decoding comes before the checks, so "%2F" is refused as a slash and "%41" becomes "a".
  std::string domain = percent_decode(input);
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii || has_ace_label(domain)) {
    auto mapped = domain_to_ascii(domain);
    if (!mapped) return std::nullopt;
    domain = std::move(*mapped);
  }
  // An ASCII domain is only lower-cased; the result of the mapping is checked the same way.
  for (char& c : domain) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return std::nullopt;
    // Mapping can itself produce forbidden characters, so its output is tested too.
    if (forbidden_domain_char(u)) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Tested after mapping, which can remove every character of a non-empty input.
  if (domain.empty()) return std::nullopt;
  if (ends_in_number(domain)) {
    auto v4 = parse_ipv4(domain);
    if (!v4) return std::nullopt;
    return serialize_ipv4(*v4);
  }
  return domain;
}

}  // namespace quill::url

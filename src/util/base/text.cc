#include "util/base/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quill {
namespace {

struct Decoded {
  char32_t cp;     // valid only when ok
  std::size_t len; // bytes consumed; for an invalid sequence, its maximal valid prefix (>= 1)
  bool ok;
};

// One code point at s[i]. Rejects overlong forms, surrogates and values above U+10FFFF; an
// invalid sequence consumes the longest prefix that could have started a valid one, so each
// bad sequence becomes exactly one replacement character.
Decoded decode_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    need = 1;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    need = 2;
    cp = c & 0x0f;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    unsigned char t = b(i + k);
    if (t < lo || t > hi) return {0, k, false};
    lo = 0x80;
    hi = 0xbf;
    cp = (cp << 6) | (t & 0x3f);
  }
  return {cp, need + 1, true};
}

// The end of the run of ASCII bytes from s[i], eight at a time: manifests and answers of
// a megabyte and more are nearly all ASCII.
std::size_t ascii_run_end(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (w & kHighBits) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

struct Range {
  char32_t lo, hi;
};

// Code points shown as \u{..}: controls, separators other than the ASCII space, format
// characters, private use, non-characters, and combining marks (which would otherwise attach
// to the quote or to the previous character and hide themselves).
constexpr Range kHidden[] = {
    {0x0000, 0x001f}, {0x007f, 0x00a0}, {0x00ad, 0x00ad}, {0x0300, 0x036f},
    {0x0483, 0x0489}, {0x0600, 0x0605}, {0x061c, 0x061c}, {0x06dd, 0x06dd},
    {0x070f, 0x070f}, {0x08e2, 0x08e2}, {0x1680, 0x1680}, {0x180e, 0x180e},
    {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x2000, 0x200f}, {0x2028, 0x202f},
    {0x205f, 0x2064}, {0x2066, 0x206f}, {0x20d0, 0x20ff}, {0x3000, 0x3000},
    {0xe000, 0xf8ff}, {0xfdd0, 0xfdef}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f},
    {0xfeff, 0xfeff}, {0xfff9, 0xfffb}, {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
    {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff}, {0xf0000, 0x10ffff},
};

bool is_hidden(char32_t c) {
  if ((c & 0xfffe) == 0xfffe) return true;  // U+xFFFE and U+xFFFF of every plane
  for (const auto& r : kHidden)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = ascii_run_end(s, 0); i < s.size(); i = ascii_run_end(s, i)) {
    Decoded d = decode_at(s, i);
    if (!d.ok) return false;
    i += d.len;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t kept = 0;  // start of the valid stretch not yet copied
  for (std::size_t i = ascii_run_end(s, 0); i < s.size(); i = ascii_run_end(s, i)) {
    Decoded d = decode_at(s, i);
    if (!d.ok) {
      out.append(s.substr(kept, i - kept));
      out += "\xef\xbf\xbd";
      kept = i + d.len;
    }
    i += d.len;
  }
  out.append(s.substr(kept));
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    Decoded d = decode_at(s, begin);
    if (!d.ok || !is_white_space(d.cp)) break;
    begin += d.len;
  }
  // Scanning forward keeps the end correct on any input: the end is the end of the last
  // code point that is not white space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    Decoded d = decode_at(s, i);
    i += d.len;
    if (!d.ok || !is_white_space(d.cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

std::string quoted_path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode_at(s, i);
    if (!d.ok) {
      // Bytes that are no text at all are shown by value.
      for (std::size_t k = 0; k < d.len; ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i + k]));
        out += buf;
      }
    } else if (d.cp == '"' || d.cp == '\\') {
      out += '\\';
      out += static_cast<char>(d.cp);
    } else if (d.cp == '\n') {
      out += "\\n";
    } else if (d.cp == '\r') {
      out += "\\r";
    } else if (d.cp == '\t') {
      out += "\\t";
    } else if (is_hidden(d.cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(d.cp));
      out += buf;
    } else {
      out.append(s, i, d.len);
    }
    i += d.len;
  }
  out += '"';
  return out;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return 0xFFFD;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 1; n < len; ++n, ++k) {
    if (k >= s.size() || b(k) < lo || b(k) > hi) {
      i = k;  // the maximal invalid subpart ends before this byte
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(k) & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  i = k;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace quill

/*
 * Turns values, numbers and strings into the wording of read errors. describe_unexpected names a
 * parsed value by its type, handing strings to debug_quoted and numbers to describe_number, which
 * uses format_float for floats. The result can go as the found text into invalid_type or
 * invalid_value, which only join strings. Nothing here keeps state between calls.
 */
#include "util/json/describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "util/json/utf8.h"

namespace quill::json {
namespace detail {

// A bad sequence comes back as the replacement character, but so does a U+FFFD properly written in
// the input. Comparing the consumed bytes with EF BF BD tells the two apart. An empty string is
// valid.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    if (next_code_point(s, i) == replacement &&
        s.substr(start, i - start) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

}  // namespace detail

namespace {

// Characters a debug string shows as \u{..}: controls, separators other than the ASCII space,
// invisible format characters, combining marks, private use and non-characters. Combining
// marks are covered for the common block only; other rare unprintables pass through.
bool shown_escaped(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range ranges[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x300, 0x36F},
      {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
      {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0xE0000, 0xE0FFF},
      {0xF0000, 0x10FFFF},
  };
  // Both ends of a range are included, and the full scan means the table's order does not matter.
  for (const Range& r : ranges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

}  // namespace

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = detail::next_code_point(s, i);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (shown_escaped(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      detail::append_utf8(out, c);
    }
  }
  return out + "\"";
}

int detail::shortest_digits(double d, std::string& digits) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e_pos = sci.find('e');
  digits.clear();
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  std::string_view e_text = sci.substr(e_pos + 1);
  // from_chars accepts a minus sign but not a plus.
  if (e_text.front() == '+') e_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(e_text.data(), e_text.data() + e_text.size(), exp);
  return exp;
}

std::string format_float(double d) {
  // NaN and the infinities must leave before shortest_digits, which would find no exponent in
  // their text.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, laid out without an exponent.
  std::string digits;
  int point = detail::shortest_digits(d, digits) + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  // signbit also sees negative zero, which comes out as -0.0; a test for d < 0 would miss it.
  std::string out = std::signbit(d) ? "-" : "";
  // 0.05 has digits 5 and point -1, so one zero goes between "0." and the 5. 300 has digits 3 and
  // point 3, so two zeros and ".0" follow. 2.5 has digits 25 and point 1, so it is split after the
  // 2.
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= n) {
    out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Only the member that kind names is read, so the others may stay zero.
std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::signed_int: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::floating: return "floating point `" + format_float(n.f) + "`";
  }
  return {};
}

std::string describe_unexpected(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: return "null";
    case T::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned: return describe_number({Number::Kind::unsigned_int, v.get<std::uint64_t>()});
    // The library can hold a non-negative number as signed, for instance one built from an int. It
    // is passed on as unsigned, so that signed_int stays reserved for negatives.
    case T::number_integer: {
      auto i = v.get<std::int64_t>();
      if (i >= 0) return describe_number({Number::Kind::unsigned_int, static_cast<std::uint64_t>(i)});
      return describe_number({Number::Kind::signed_int, 0, i});
    }
    case T::number_float: return describe_number({Number::Kind::floating, 0, 0, v.get<double>()});
    case T::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}
std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}
// expected_keys must already be a whole phrase such as key_list builds, giving for example:
// unknown field `z`, expected `x` or `y`.
std::string unknown_field(std::string_view key, std::string_view expected_keys) {
  return "unknown field `" + std::string(key) + "`, " + std::string(expected_keys);
}
std::string with_position(std::string_view message, std::size_t line, std::size_t column) {
  return std::string(message) + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

}  // namespace quill::json

#include "util/json/record.h"

namespace quill::json {
std::string expectation_text(std::string_view name) { return "struct " + std::string(name); }
// For Point and 3 this gives "struct Point with 3 elements". The count is that of the declared
// fields; invalid_length puts the number found in front.
std::string array_form_text(std::string_view name, std::size_t fields) {
  return expectation_text(name) + " with " + std::to_string(fields) + " elements";
}
}  // namespace quill::json

/*
 * Turns JSON values into compact text by appending to one output string. append_any recurses
 * through arrays and objects, handing texts and keys to append_string and floats to write_float.
 * The write_sorted overloads start from an empty string, while the append_sorted ones continue a
 * text already begun.
 */
#include "util/json/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/json/describe.h"
#include "util/json/utf8.h"

namespace quill::json {

std::string write_float(double d) {
  if (!std::isfinite(d)) return "null";
  std::string digits;
  int exp = detail::shortest_digits(d, digits);
  int n = static_cast<int>(digits.size());
  int kk = exp + 1;  // value = 0.digits * 10^kk
  int k = kk - n;    // value = digits * 10^k
  // signbit instead of a comparison with zero, so -0.0 keeps its minus.
  std::string out = std::signbit(d) ? "-" : "";
  // Whole number: 1e15 has the digit "1", kk 16 and k 15, so fifteen zeros and ".0" follow. 1e16
  // has kk 17 and takes the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234.5 has digits "12345" and kk 4.
    out += digits.substr(0, static_cast<std::size_t>(kk)) + "." +
           digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fraction: 0.00001 has kk -4, which puts four zeros before the 1. 1e-6 has kk -5 and
    // falls through to the exponent form.
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(kk - 1);
  }
  return out;
}

namespace detail {

bool append_escape(std::string& out, char32_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\b': out += "\\b"; return true;
    case '\f': out += "\\f"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default: break;
  }
  // False means nothing was appended and the caller must write c itself.
  if (c >= 0x20) return false;
  out += "\\u00";
  // c is below 0x20 here, so this digit is 0 or 1; 0x1F ends as 001f.
  out += hex[c >> 4];
  out += hex[c & 0xF];
  return true;
}

void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    // Moves i past the sequence it reads; the loop has no other step.
    char32_t c = next_code_point(s, i);
    if (append_escape(out, c)) continue;
    if (c == replacement) {
      append_utf8(out, c);
    } else {
      // Valid characters are copied as their original bytes, not encoded again.
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

template <class J>
void append_any(std::string& out, const J& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
    case T::binary: out += "null"; return;
    case T::boolean: out += v.template get<bool>() ? "true" : "false"; return;
    case T::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); return;
    case T::number_integer: out += std::to_string(v.template get<std::int64_t>()); return;
    case T::number_float: out += write_float(v.template get<double>()); return;
    case T::string: append_string(out, v.template get_ref<const std::string&>()); return;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        append_any(out, e);
      }
      out += ']';
      return;
    }
    case T::object: {
      // Pointers avoid copying keys and subtrees, and v is not changed while they are in use. Keys
      // compare by byte, so "Z" comes before "a".
      std::vector<std::pair<const std::string*, const J*>> items;
      for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
      std::stable_sort(items.begin(), items.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += '{';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        append_string(out, *items[i].first);
        out += ':';
        append_any(out, *items[i].second);
      }
      out += '}';
      return;
    }
  }
}

// Plain functions through which the templates in write.h reach append_any, whose definition they
// cannot see.
void append_sorted(std::string& out, const nlohmann::json& v) { append_any(out, v); }
void append_sorted(std::string& out, const nlohmann::ordered_json& v) { append_any(out, v); }

}  // namespace detail

std::string write_sorted(const nlohmann::json& v) {
  std::string out;
  detail::append_any(out, v);
  return out;
}

std::string write_sorted(const nlohmann::ordered_json& v) {
  std::string out;
  detail::append_any(out, v);
  return out;
}

}  // namespace quill::json

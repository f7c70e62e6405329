#pragma once
// Compact JSON writing: described records with their members in declared order, untyped
// values with every object's members in ascending key order.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json/read.h"
#include "util/json/record.h"

namespace quill::json {

// Any value, each object's members sorted by key (ordered_json input too). Invalid UTF-8 in
// texts is written as U+FFFD; non-finite floats as null.
std::string write_sorted(const nlohmann::json& v);
std::string write_sorted(const nlohmann::ordered_json& v);

// A float as the writer prints it: shortest round-trip digits, "2.0" for whole numbers,
// exponent form outside 1e-5 .. 1e16 ("1e20", "1e-7").
std::string write_float(double d);

template <class T>
std::string write(const T& value);

namespace detail {

// Writes the escape a JSON text needs for c (quote, backslash, control) and says whether it did.
bool append_escape(std::string& out, char32_t c);
void append_string(std::string& out, std::string_view s);
void append_sorted(std::string& out, const nlohmann::json& v);
void append_sorted(std::string& out, const nlohmann::ordered_json& v);

template <class T>
void append(std::string& out, const T& v);

template <class T>
void append_record(std::string& out, const T& v) {
  constexpr auto rec = T::json_record();
  out += '{';
  bool first = true;
  auto member = [&](std::string_view key) {
    if (!first) out += ',';
    first = false;
    append_string(out, key);
    out += ':';
  };
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& m = v.*(f.member);
              if constexpr (is_optional_v<std::remove_cvref_t<decltype(m)>>) {
                if (!m && f.unset == Unset::omit) return;
              }
              member(f.key);
              append(out, m);
            }(),
            ...);
      },
      rec.fields);
  if (rec.others != nullptr) {
    for (const auto& [k, val] : v.*(rec.others)) {
      member(k);
      append_sorted(out, val);
    }
  }
  out += '}';
}

template <class T>
void append(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    append_string(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    out += write_float(v);
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_same_v<T, nlohmann::json> ||
                       std::is_same_v<T, nlohmann::ordered_json>) {
    append_sorted(out, v);
  } else if constexpr (is_optional_v<T>) {
    if (v) {
      append(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (is_vector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      append(out, v[i]);
    }
    out += ']';
  } else if constexpr (is_text_map<T>::value) {
    // Sorted whatever the container, so the same map always gives the same text.
    std::vector<const typename T::value_type*> items;
    for (const auto& item : v) items.push_back(&item);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
    out += '{';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      append_string(out, items[i]->first);
      out += ':';
      append(out, items[i]->second);
    }
    out += '}';
  } else {
    static_assert(Described<T>, "member type has no JSON kind; give it a json_record()");
    append_record(out, v);
  }
}

}  // namespace detail

template <class T>
std::string write(const T& value) {
  std::string out;
  detail::append(out, value);
  return out;
}

}  // namespace quill::json

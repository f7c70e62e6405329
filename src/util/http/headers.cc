/*
 * Keeps header fields in one vector in the order they were added and scans it from the front on
 * each lookup. Names are compared through iequals, so duplicates can coexist until set or remove
 * clears them.
 */
#include "util/http/headers.h"

#include <algorithm>

namespace quill::http {

// Folds only ASCII letters, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void Headers::add(std::string name, std::string value) {
  items_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  // Removing comes first, or the new field would go too; name is moved only after this use.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(items_, [&](const Header& h) { return iequals(h.name, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& h : items_) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : items_) {
    if (iequals(h.name, name)) out.push_back(h.value);
  }
  return out;
}

}  // namespace quill::http

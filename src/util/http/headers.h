#pragma once
// An ordered list of header fields with case-insensitive lookup by name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::http {

struct Header {
  std::string name;
  std::string value;
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> items) : items_(items) {}

  void add(std::string name, std::string value);
  // Replaces every field of that name by one field (or adds it).
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  // The first field of that name.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Header>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

 private:
  std::vector<Header> items_;
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace quill::http

#pragma once
// Streaming reader over JSON text. It reads one step at a time on the typed reader's request,
// so every failure knows the line and column where reading stopped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/base/result.h"
#include "util/json/describe.h"

namespace quill::json {

enum class Form { object, array };

class TextSource {
 public:
  explicit TextSource(std::string_view text) : s_(text) {}

  Result<std::string> string(std::string_view expected);
  Result<bool> boolean(std::string_view expected);
  Result<Number> number(std::string_view expected);
  // True when a null stood there (and was consumed).
  Result<bool> null();
  Result<nlohmann::json> raw();
  // What raw() would read, checked with the same rules and messages, building nothing.
  Status check_raw();

  Result<Form> begin_record(std::string_view expected, bool array_form);
  Status begin_seq(std::string_view expected);
  Status begin_map(std::string_view expected);
  // Inside an object: the next key, or nothing at its end. colon() then leads to the value.
  Result<std::optional<std::string>> next_key();
  Status colon();
  // Inside an array: whether another element follows.
  Result<bool> next_element();
  Status skip();
  // Closes the container opened last; `inner` is what reading its members gave.
  Status end_object(Status inner);
  Status end_array(Status inner);

  // A failure of the reader's rules (not of the syntax); placed when fix() sees it.
  Error custom(std::string message) { return err(std::move(message)); }
  Status fix(Status st);
  Status finish();

 private:
  struct Pos {
    std::size_t line, column;
  };
  Pos position_of(std::size_t index) const;
  Error error(std::string_view code);       // at the last byte consumed
  Error peek_error(std::string_view code);  // at the byte looked at
  Error placed(std::string_view message, Pos p);

  std::optional<unsigned char> peek() const {
    if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
    return std::nullopt;
  }
  unsigned char peek_or_null() const { return peek().value_or(0); }
  void eat() { ++i_; }
  std::optional<unsigned char> whitespace();
  Status ident(std::string_view rest);
  Result<Number> parse_number(bool positive);
  Result<Number> any_number();
  Result<std::string> parse_str(bool keep);
  Status check_str();
  Result<std::optional<std::string>> next_key(bool keep);  // an empty key unless kept
  Result<std::uint16_t> hex_escape();
  Status escape(std::string& out);
  Status ignore_escape();
  Status ignore_number();
  Error peek_invalid_type(std::string_view expected);
  Status enter();
  void leave() { ++depth_; }
  Status end_seq();
  Status end_map();
  Result<nlohmann::json> parse_any();

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 129;  // 128 levels of nesting are read; the 129th is refused
  bool placed_ = false;
};

// Any JSON value from text, with the same syntax rules and positions as the typed reader.
// A key given twice keeps its last value; numbers stay unsigned, signed or float as written.
Result<nlohmann::json> parse_value(std::string_view text);
// Succeeds exactly when parse_value does, failing with the same message; builds no value, so a
// text of megabytes costs a scan instead of a tree.
Status check_value(std::string_view text);

}  // namespace quill::json

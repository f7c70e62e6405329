/*
 * Success and failure travel in one return value: a function returns its T or an Error, and either
 * converts to a Result on its own. Callers test ok() before value() or error(), since the wrong
 * accessor throws in the general template and is undefined behaviour in the void one.
 */
#pragma once
// A value or an error text. Command bodies fail with one text that the page sees as is.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quill {

struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e.text)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  // Built and read by index, so the two alternatives stay distinct even when T is itself
  // std::string.
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.text)) {}
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  // Empty means success, which is why a default-constructed Status is ok.
  std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace quill

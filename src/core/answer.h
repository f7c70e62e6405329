#pragma once
// Turning a body's outcome into the page's answer.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/invoke.h"
#include "util/base/result.h"

namespace quill::core {

std::string json_string(const std::string& text);  // a JSON string literal, never throws

inline Answer answer(const Status& s) {
  return s ? Answer::success("null") : Answer::failure(s.error());
}
inline Answer answer(const Result<std::string>& r) {
  return r ? Answer::success(json_string(*r)) : Answer::failure(r.error());
}
inline Answer answer(const Result<bool>& r) {
  return r ? Answer::success(*r ? "true" : "false") : Answer::failure(r.error());
}
inline Answer answer(const Result<std::optional<std::string>>& r) {
  if (!r) return Answer::failure(r.error());
  return Answer::success(*r ? json_string(**r) : "null");
}
// For a text the page reads as it is (a manifest): handed on without a JSON literal of it.
inline Answer answer_text(Result<std::string>&& r) {
  return r ? Answer::success_text(std::move(r).value()) : Answer::failure(r.error());
}
// For results already written as JSON text (records, lists, untyped values).
inline Answer answer_json(const Result<std::string>& r) {
  return r ? Answer::success(*r) : Answer::failure(r.error());
}

}  // namespace quill::core

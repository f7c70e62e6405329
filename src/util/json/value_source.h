/*
 * Holds a cursor into a borrowed JSON tree and a stack with one frame per open container. Scalar
 * reads look at cur_ without moving it; the container steps move it and keep their place in the
 * top frame.
 */
#pragma once
// The typed reader's steps over an already parsed value (command arguments). Messages carry
// no position; members are visited in the value's own (ascending) key order.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/base/result.h"
#include "util/json/describe.h"
#include "util/json/text_source.h"

namespace quill::json {

class ValueSource {
 public:
  // Only the address is kept, so root must outlive this object and stay unmodified while it is
  // read.
  explicit ValueSource(const nlohmann::json& root) : cur_(&root) {}

  Result<std::string> string(std::string_view expected);
  Result<bool> boolean(std::string_view expected);
  Result<Number> number(std::string_view expected);
  Result<bool> null();
  Result<nlohmann::json> raw() { return *cur_; }

  Result<Form> begin_record(std::string_view expected, bool array_form);
  Status begin_seq(std::string_view expected);
  Status begin_map(std::string_view expected);
  Result<std::optional<std::string>> next_key();
  Status colon();
  Result<bool> next_element();
  // Nothing to consume: the frame moved past this member when it was offered.
  Status skip() { return {}; }
  Status end_object(Status inner);
  Status end_array(Status inner);

  Error custom(std::string message) { return err(std::move(message)); }
  Status fix(Status st) { return st; }

 private:
  struct Frame {
    const nlohmann::json* node;
    // Steps through an object; an array is walked by index instead.
    nlohmann::json::const_iterator it;
    std::size_t index = 0;
  };
  Error wrong_type(std::string_view expected) const {
    return err(invalid_type(describe_unexpected(*cur_), expected));
  }
  void open();

  const nlohmann::json* cur_;
  const nlohmann::json* pending_ = nullptr;
  std::vector<Frame> frames_;
};

}  // namespace quill::json

/*
 * Serves the typed reader from a parsed tree by moving cur_, the value being read. A begin_ call
 * checks the kind of cur_ and pushes a frame; next_key() with colon(), or next_element(), points
 * cur_ at a member, and the matching end_ call pops the frame and puts cur_ back on the container.
 * Calls must nest this way, because stepping and ending use frames_.back() without testing for an
 * empty stack.
 */
#include "util/json/value_source.h"

#include "util/json/texts.h"

namespace quill::json {

Result<std::string> ValueSource::string(std::string_view expected) {
  if (!cur_->is_string()) return wrong_type(expected);
  return cur_->get<std::string>();
}

Result<bool> ValueSource::boolean(std::string_view expected) {
  if (!cur_->is_boolean()) return wrong_type(expected);
  return cur_->get<bool>();
}

Result<Number> ValueSource::number(std::string_view expected) {
  Number n;
  if (cur_->is_number_unsigned()) {
    n.u = cur_->get<std::uint64_t>();
  } else if (cur_->is_number_integer()) {
    auto i = cur_->get<std::int64_t>();
    if (i >= 0) {
      // Stored like an unsigned value, with kind left at its default, so 5 gives the same Number
      // however the tree holds it.
      n.u = static_cast<std::uint64_t>(i);
    } else {
      n.kind = Number::Kind::signed_int, n.i = i;
    }
  } else if (cur_->is_number_float()) {
    n.kind = Number::Kind::floating, n.f = cur_->get<double>();
  } else {
    return wrong_type(expected);
  }
  return n;
}

Result<bool> ValueSource::null() { return cur_->is_null(); }

void ValueSource::open() { frames_.push_back({cur_, cur_->begin(), 0}); }

Result<Form> ValueSource::begin_record(std::string_view expected, bool array_form) {
  if (cur_->is_object()) {
    open();
    return Form::object;
  }
  if (array_form && cur_->is_array()) {
    open();
    return Form::array;
  }
  return wrong_type(expected);
}

Status ValueSource::begin_seq(std::string_view expected) {
  if (!cur_->is_array()) return wrong_type(expected);
  open();
  return {};
}

Status ValueSource::begin_map(std::string_view expected) {
  if (!cur_->is_object()) return wrong_type(expected);
  open();
  return {};
}

Result<std::optional<std::string>> ValueSource::next_key() {
  Frame& f = frames_.back();
  if (f.it == f.node->end()) return std::optional<std::string>{};
  std::string key = f.it.key();
  // cur_ stays put until colon() moves it here, while the iterator already passes the member.
  pending_ = &f.it.value();
  ++f.it;
  return std::optional<std::string>(std::move(key));
}

Status ValueSource::colon() {
  cur_ = pending_;
  return {};
}

Result<bool> ValueSource::next_element() {
  Frame& f = frames_.back();
  if (f.index >= f.node->size()) return false;
  cur_ = &(*f.node)[f.index++];
  return true;
}

Status ValueSource::end_object(Status inner) {
  cur_ = frames_.back().node;
  frames_.pop_back();
  return inner;
}

Status ValueSource::end_array(Status inner) {
  // Copied, because the index is still needed after pop_back() destroys the frame.
  Frame f = frames_.back();
  cur_ = f.node;
  frames_.pop_back();
  // A member's failure wins over the length check below, which refuses three elements when only
  // two were read.
  if (!inner) return inner;
  // Only a record stops early; a list always reads every element.
  if (f.index < f.node->size())
    return err(invalid_length(f.node->size(), texts::want_fewer_in_array));
  return {};
}

}  // namespace quill::json

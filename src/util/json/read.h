/*
 * Fills C++ values from a source object that yields JSON pieces on request: read wraps text in a
 * TextSource, read_value wraps a parsed value in a ValueSource, and both run the same read_into.
 * It picks a branch by the target type at compile time and calls itself for elements, optionals
 * and members, while read_object and read_array walk the fields of a record. The first error stops
 * the reading and travels back as a Status. Once a container has been opened, its outcome passes
 * through end_array or end_object, even after a failure.
 */
#pragma once
// Typed reading straight into described records (see record.h), from text or from a parsed
// value. The rules are those of the common strict readers: unknown keys skipped, a key twice
// fails, required keys must be there when the object closes, null only where a member is
// optional, and a record may also come as an array of its values in declared order.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/base/result.h"
#include "util/json/describe.h"
#include "util/json/record.h"
#include "util/json/text_source.h"
#include "util/json/texts.h"
#include "util/json/value_source.h"

namespace quill::json {

// Text holding exactly one value of T, followed by nothing but whitespace. The error text is
// the message followed by " at line L column C".
template <class T>
Result<T> read(std::string_view text);

// The same rules from a value already parsed; messages carry no position.
template <class T>
Result<T> read_value(const nlohmann::json& value);

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class E, class A>
struct is_vector<std::vector<E, A>> : std::true_type {};

// Matches only maps keyed by std::string; a map with another key type ends at the static_assert in
// read_into.
template <class T>
struct is_text_map : std::false_type {};
template <class V, class C, class A>
struct is_text_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct is_text_map<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

// An optional takes the wording of its inner type, so the message does not mention that null would
// do.
template <class T>
std::string expectation() {
  if constexpr (std::is_same_v<T, std::string>) return std::string(texts::want_string);
  else if constexpr (std::is_same_v<T, bool>) return std::string(texts::want_bool);
  else if constexpr (std::is_same_v<T, std::uint32_t>) return std::string(texts::want_u32);
  else if constexpr (std::is_same_v<T, std::uint64_t>) return std::string(texts::want_u64);
  else if constexpr (std::is_same_v<T, std::int64_t>) return std::string(texts::want_i64);
  else if constexpr (std::is_same_v<T, double>) return std::string(texts::want_f64);
  else if constexpr (is_vector<T>::value) return std::string(texts::want_sequence);
  else if constexpr (is_text_map<T>::value) return std::string(texts::want_map);
  else if constexpr (is_optional_v<T>) return expectation<typename T::value_type>();
  else if constexpr (Described<T>) return expectation_text(T::json_record().name);
  else return "any valid JSON value";
}

// The range is checked here before any cast: 4294967296 for a std::uint32_t becomes invalid_value.
// A number held as floating is invalid_type for the integer types, even when it is whole.
template <class T, class S>
Status read_number(S& src, T& out) {
  auto n = src.number(expectation<T>());
  if (!n) return err(n.error());
  const std::string want = expectation<T>();
  if constexpr (std::is_same_v<T, double>) {
    // Integers of any size are accepted for a double, so large ones can round: 9007199254740993
    // becomes 9007199254740992.
    out = n->kind == Number::Kind::floating   ? n->f
          : n->kind == Number::Kind::signed_int ? static_cast<double>(n->i)
                                                : static_cast<double>(n->u);
    return {};
  } else {
    if (n->kind == Number::Kind::floating) return src.custom(invalid_type(describe_number(*n), want));
    if constexpr (std::is_same_v<T, std::int64_t>) {
      // Without this check the cast below would turn values above 9223372036854775807 negative.
      if (n->kind == Number::Kind::unsigned_int &&
          n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return src.custom(invalid_value(describe_number(*n), want));
      out = n->kind == Number::Kind::signed_int ? n->i : static_cast<std::int64_t>(n->u);
    } else {
      // The kind is tested first because a signed_int keeps its value in i, so u says nothing
      // about it.
      if (n->kind == Number::Kind::signed_int || n->u > std::numeric_limits<T>::max())
        return src.custom(invalid_value(describe_number(*n), want));
      out = static_cast<T>(n->u);
    }
    return {};
  }
}

template <class T, class S>
Status read_into(S& src, T& out);

template <class S, class F, class Owner>
Status read_field(S& src, const F& f, Owner& out) {
  return read_into(src, out.*(f.member));
}

template <class S, class Rec, class Owner, std::size_t... I>
Status read_field_at(S& src, const Rec& rec, std::size_t index, Owner& out,
                     std::index_sequence<I...>) {
  Status st;
  ((index == I ? (st = read_field(src, std::get<I>(rec.fields), out), 0) : 0), ...);
  return st;
}

// Returns the position of the first field with that key, or -1 when there is none.
template <class Rec, std::size_t... I>
int index_of(const Rec& rec, std::string_view key, std::index_sequence<I...>) {
  int found = -1;
  ((found < 0 && std::get<I>(rec.fields).key == key ? (found = static_cast<int>(I), 0) : 0), ...);
  return found;
}

template <class Rec, std::size_t... I>
std::string key_list(const Rec& rec, std::index_sequence<I...>) {
  std::vector<std::string_view> keys{std::get<I>(rec.fields).key...};
  if (keys.empty()) return "there are no fields";
  auto q = [](std::string_view k) { return "`" + std::string(k) + "`"; };
  if (keys.size() == 1) return "expected " + q(keys[0]);
  if (keys.size() == 2) return "expected " + q(keys[0]) + " or " + q(keys[1]);
  std::string out = "expected one of ";
  for (std::size_t k = 0; k < keys.size(); ++k) out += (k ? ", " : "") + q(keys[k]);
  return out;
}

// What an absent member becomes; false when the member may not be absent.
template <class F, class Owner>
bool settle_absent(const F& f, Owner& out) {
  // A defaulted member is left untouched, so it keeps the value it had before reading.
  if (f.presence == Presence::defaulted) return true;
  // Only a std::optional has reset, hence if constexpr. Presence::optional on another member type
  // falls through to false, which makes the member required.
  if constexpr (is_optional_v<typename F::member_type>) {
    if (f.presence == Presence::optional) {
      (out.*(f.member)).reset();
      return true;
    }
  }
  return false;
}

template <class S, class T>
Status read_object(S& src, T& out) {
  constexpr auto rec = T::json_record();
  constexpr auto seq = std::make_index_sequence<decltype(rec)::size>{};
  bool seen[decltype(rec)::size] = {};
  for (;;) {
    auto key = src.next_key();
    if (!key) return err(key.error());
    if (!*key) break;
    int idx = index_of(rec, **key, seq);
    if (idx < 0) {
      // Refusal comes before collecting, so with deny_unknown set nothing reaches others.
      if (rec.deny_unknown) return src.custom(unknown_field(**key, key_list(rec, seq)));
      if (Status st = src.colon(); !st) return st;
      // The value must be consumed either way, or the next call of next_key would start in front
      // of it. Unknown keys are not tracked in seen, so repeating one is no error.
      if (rec.others != nullptr) {
        auto v = src.raw();
        if (!v) return err(v.error());
        (out.*(rec.others))[**key] = std::move(*v);
      } else if (Status st = src.skip(); !st) {
        return st;
      }
      continue;
    }
    // Checked before the second value is read, so it cannot overwrite the first.
    if (seen[idx]) return src.custom(duplicate_field(**key));
    seen[idx] = true;
    if (Status st = src.colon(); !st) return st;
    if (Status st = read_field_at(src, rec, static_cast<std::size_t>(idx), out, seq); !st)
      return st;
  }
  // Absence is known only once the object has no more keys. Fields are visited in declared order
  // and the first that may not be absent gives the error. k advances for each field, also after an
  // error, to stay in step with seen.
  Status missing;
  std::size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        ((missing.ok() && !seen[k] && !settle_absent(f, out)
              ? (missing = src.custom(missing_field(f.key)), 0)
              : 0,
          ++k),
         ...);
      },
      rec.fields);
  return missing;
}

// The fold runs one lambda per field in declared order, so a return inside it leaves only that
// field's step; st and ended carry the outcome to the next. Elements beyond the last field are not
// read here.
template <class S, class T>
Status read_array(S& src, T& out) {
  constexpr auto rec = T::json_record();
  std::size_t found = 0;
  bool ended = false;
  Status st;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!st) return;
              if (!ended) {
                auto more = src.next_element();
                if (!more) {
                  st = err(more.error());
                  return;
                }
                ended = !*more;
              }
              // Take fields x, y, z and an array of two: found is 2 when z is reached. If z may be
              // absent it is settled, otherwise the error is "invalid length 2, expected struct
              // Point with 3 elements". With whole_array set, a short array fails whatever its
              // fields allow.
              if (ended) {
                if (rec.whole_array || !settle_absent(f, out))
                  st = src.custom(invalid_length(found, array_form_text(rec.name, rec.size)));
                return;
              }
              ++found;
              st = read_into(src, out.*(f.member));
            }(),
            ...);
      },
      rec.fields);
  return st;
}

template <class T, class S>
Status read_into(S& src, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    auto v = src.string(texts::want_string);
    if (!v) return err(v.error());
    out = std::move(*v);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    auto v = src.boolean(texts::want_bool);
    if (!v) return err(v.error());
    out = *v;
    return {};
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                       std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    return src.fix(read_number(src, out));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    auto v = src.raw();
    if (!v) return err(v.error());
    out = std::move(*v);
    return {};
  } else if constexpr (is_optional_v<T>) {
    // When the answer is no, the value must still be unread, because the inner type reads it next.
    auto is_null = src.null();
    if (!is_null) return err(is_null.error());
    if (*is_null) {
      out.reset();
      return {};
    }
    // Reading into a separate v leaves out unchanged when the inner read fails.
    typename T::value_type v{};
    if (Status st = read_into(src, v); !st) return st;
    out = std::move(v);
    return {};
  } else if constexpr (is_vector<T>::value) {
    if (Status st = src.begin_seq(texts::want_sequence); !st) return st;
    out.clear();
    // Failures below break instead of returning, because end_array has to receive the outcome once
    // begin_seq has succeeded.
    Status inner;
    for (;;) {
      auto more = src.next_element();
      if (!more) {
        inner = err(more.error());
        break;
      }
      if (!*more) break;
      // A fresh v for each element keeps defaulted members from inheriting the previous element's
      // values. It also serves std::vector<bool>, whose elements cannot bind to a bool reference.
      typename T::value_type v{};
      if (inner = read_into(src, v); !inner) break;
      out.push_back(std::move(v));
    }
    return src.end_array(std::move(inner));
  } else if constexpr (is_text_map<T>::value) {
    if (Status st = src.begin_map(texts::want_map); !st) return st;
    out.clear();
    Status inner;
    for (;;) {
      auto key = src.next_key();
      if (!key) {
        inner = err(key.error());
        break;
      }
      if (!*key) break;
      // next_key leaves the colon to its caller, here as in read_object.
      if (inner = src.colon(); !inner) break;
      typename T::mapped_type v{};
      if (inner = read_into(src, v); !inner) break;
      out[std::move(**key)] = std::move(v);  // a repeated key keeps its last value
    }
    return src.end_object(std::move(inner));
  } else {
    static_assert(Described<T>, "member type has no JSON kind; give it a json_record()");
    constexpr auto rec = T::json_record();
    auto form = src.begin_record(expectation_text(rec.name), rec.others == nullptr);
    if (!form) return err(form.error());
    // begin_record reports which form the source holds, and the status of the fields goes through
    // the matching end call.
    if (*form == Form::object) return src.end_object(read_object(src, out));
    return src.end_array(read_array(src, out));
  }
}

}  // namespace detail

template <class T>
Result<T> read(std::string_view text) {
  TextSource src(text);
  // Value-initialised, so a defaulted member has a definite value when its key is absent. On
  // failure the partly filled value is dropped and only the error returned.
  T out{};
  if (Status st = detail::read_into(src, out); !st) return err(st.error());
  // Without this step the text "1 2" would be accepted as 1.
  if (Status st = src.finish(); !st) return err(st.error());
  return out;
}

template <class T>
Result<T> read_value(const nlohmann::json& value) {
  // A parsed value has nothing after it, so there is no finish step here.
  ValueSource src(value);
  T out{};
  if (Status st = detail::read_into(src, out); !st) return err(st.error());
  return out;
}

}  // namespace quill::json

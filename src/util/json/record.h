#pragma once
// One declarative description per record, read by both the typed reader and the writer, so key
// order, presence rules and the record's name in messages cannot drift apart.
//
//   struct Build {
//     std::string version;
//     std::optional<std::string> patch_url;
//     std::vector<std::string> tags;  // defaulted: an absent key keeps this initial value
//     static constexpr auto json_record() {
//       using namespace quill::json;
//       return record("Build", field("version", &Build::version),
//                     field("patchUrl", &Build::patch_url),
//                     field("tags", &Build::tags).defaulted());
//     }
//   };
//
// A member's kind follows from its type: std::string, bool, std::uint32_t, std::uint64_t,
// std::int64_t, double, std::vector<T>, std::optional<T> (null and absence mean unset),
// nlohmann::json (any value), std::map / std::unordered_map from std::string to T, and any
// type that has its own json_record().
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace quill::json {

enum class Presence {
  required,   // must be there (an absent key fails)
  optional,   // std::optional member: absent or null leaves it unset
  defaulted,  // absent keeps the member's initial value
};

// How the writer shows an unset optional member.
enum class Unset { null, omit };

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class Owner, class Member>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  std::string_view key;
  Member Owner::*member;
  Presence presence;
  Unset unset = Unset::null;

  constexpr Field defaulted() const {
    Field f = *this;
    f.presence = Presence::defaulted;
    return f;
  }
  // The writer leaves the key out instead of writing null.
  constexpr Field omit_when_unset() const {
    static_assert(is_optional_v<Member>, "only optional members can be left out");
    Field f = *this;
    f.unset = Unset::omit;
    return f;
  }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, is_optional_v<Member> ? Presence::optional : Presence::required};
}

using OtherMembers = std::map<std::string, nlohmann::json>;

template <class Owner, class... Fields>
struct Record {
  std::string_view name;  // "GameConfig": messages say "struct GameConfig"
  std::tuple<Fields...> fields;
  // Reading fails on a key the record does not list.
  bool deny_unknown = false;
  // The array form must hold a value for every field, optional ones included.
  bool whole_array = false;
  // Keys the record does not list are kept here (the record then has no array form).
  OtherMembers Owner::*others = nullptr;

  static constexpr std::size_t size = sizeof...(Fields);

  constexpr Record strict() const {
    Record r = *this;
    r.deny_unknown = true;
    return r;
  }
  constexpr Record complete_arrays() const {
    Record r = *this;
    r.whole_array = true;
    return r;
  }
  constexpr Record collect_others(OtherMembers Owner::*m) const {
    Record r = *this;
    r.others = m;
    return r;
  }
};

template <class Owner, class First, class... Rest>
constexpr auto record(std::string_view name, Field<Owner, First> first, Rest... rest) {
  return Record<Owner, Field<Owner, First>, Rest...>{name, {first, rest...}};
}

template <class T>
concept Described = requires { T::json_record(); };

std::string expectation_text(std::string_view name);                    // "struct X"
std::string array_form_text(std::string_view name, std::size_t fields);  // "... with N elements"

}  // namespace quill::json

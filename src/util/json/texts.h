#pragma once
// Messages of the JSON reader. They reach users inside argument and response errors, so they
// follow the wording of the widely used strict readers word for word.
#include <string_view>

namespace quill::json::texts {

inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";

// Expectations of the built-in kinds.
inline constexpr std::string_view want_string = "a string";
inline constexpr std::string_view want_bool = "a boolean";
inline constexpr std::string_view want_u32 = "u32";
inline constexpr std::string_view want_u64 = "u64";
inline constexpr std::string_view want_i64 = "i64";
inline constexpr std::string_view want_f64 = "f64";
inline constexpr std::string_view want_sequence = "a sequence";
inline constexpr std::string_view want_map = "a map";
inline constexpr std::string_view want_fewer_in_array = "fewer elements in array";

// Templates; {} stands for the parts filled in.
// "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}", "duplicate field `{}`", "missing field `{}`",
// "unknown field `{}`, expected {}", " at line {} column {}".

}  // namespace quill::json::texts

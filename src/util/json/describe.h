#pragma once
// How the reader names what it found and what it wanted, in its error messages.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quill::json {

// The "found" half of "invalid type: {}, expected {}": "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"text\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& v);

// Shortest decimal that reads back as the same double, never in exponent form and always with
// a decimal point: 2.0 -> "2.0", 1e20 -> "100000000000000000000.0", 1e-7 -> "0.0000001".
std::string format_float(double d);

// A text between double quotes with \" \\ \n \r \t \0 escaped and other unprintable
// characters as \u{hex}; invalid UTF-8 bytes become U+FFFD first.
std::string debug_quoted(std::string_view s);

// A number as the reader holds it: as written, an unsigned, a negative or a float.
struct Number {
  enum class Kind { unsigned_int, signed_int, floating } kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};
std::string describe_number(const Number& n);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);
// keys: the record's keys, each already between backticks, joined as the reader lists them.
std::string unknown_field(std::string_view key, std::string_view expected_keys);
std::string with_position(std::string_view message, std::size_t line, std::size_t column);

namespace detail {
// The shortest digits that read back as |d| and the exponent of the first one:
// |d| = 0.d1d2... * 10^(exponent + 1).
int shortest_digits(double d, std::string& digits);
}  // namespace detail

}  // namespace quill::json

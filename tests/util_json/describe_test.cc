/*
 * Checks the wording used for JSON values in messages: format_float writes a double as plain
 * decimal, and describe_unexpected names the kind of a value and, for scalars other than null,
 * shows it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "util/json/describe.h"

namespace {

using quill::json::describe_unexpected;
using quill::json::format_float;

TEST(FormatFloat, ShortestDecimalWithPoint) {
  struct Case {
    double value;
    const char* want;
  };
  // No exponent appears, and whole numbers gain ".0". Digits stop at the shortest form that reads
  // back the same, then zeros fill up: 2^64 shows as 18446744073709552000.0, not ...551616.
  const Case cases[] = {
      {2.0, "2.0"},           {2.5, "2.5"},
      {0.1, "0.1"},           {1e20, "100000000000000000000.0"},
      {1e-7, "0.0000001"},    {-0.0, "-0.0"},
      {0.0, "0.0"},           {-1.5, "-1.5"},
      {123.456, "123.456"},   {1.8446744073709552e19, "18446744073709552000.0"},
      {1e-10, "0.0000000001"},     {1e16, "10000000000000000.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_float(c.value), c.want);
  }
}

TEST(DescribeUnexpected, EveryKindOfValue) {
  struct Case {
    nlohmann::json value;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-3, "integer `-3`"},
      {18446744073709551615u, "integer `18446744073709551615`"},
      {2.5, "floating point `2.5`"},
      {2.0, "floating point `2.0`"},
      {"text", "string \"text\""},
      {"q\"b\\n\nr\rt\tz\x1b" "d\x7f", "string \"q\\\"b\\\\n\\nr\\rt\\tz\\u{1b}d\\u{7f}\""},
      {std::string("nul\0", 4), "string \"nul\\0\""},
      {"\xC3\xA9 \xE2\x80\x8B", "string \"\xC3\xA9 \\u{200b}\""},
      {"bad\xff", "string \"bad\xEF\xBF\xBD\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(describe_unexpected(c.value), c.want);
  }
}

}  // namespace

/*
 * Holds the JSON readers to one set of rules: parse_value builds a value, check_value only
 * validates, and both must accept the same texts and fail with the same message at the same place.
 * Most tests therefore run each input through both. The typed read is checked only for sharing the
 * nesting limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/json/read.h"
#include "util/json/text_source.h"
#include "util/json/write.h"

namespace {

using quill::json::check_value;
using quill::json::parse_value;

struct Case {
  std::string text;
  std::string want;
};

TEST(ParseValue, SyntaxErrorsAndWhereTheyStop) {
  // Columns count bytes from 1 and name the last byte read, so "[1,2" ends at column 4 and "[1 2]"
  // fails on the 2, also column 4. A line feed that has been read moves on to the next line at
  // column 0. Range is judged on the whole number, not the exponent: 0.5e309 is 5e308, above the
  // largest double. Bad UTF-8 waits for the closing quote, so a bad escape before it is reported
  // first.
  const Case cases[] = {
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1 x)", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"5e399", "number out of range at line 1 column 5"},
      {"0.5e400", "number out of range at line 1 column 7"},
      {"-0.5e400", "number out of range at line 1 column 8"},
      {"0.0005e403", "number out of range at line 1 column 10"},
      {"0.5e309", "number out of range at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
      // Bytes that are no UTF-8, told after the closing quote even when an escape splits them
      // or a later fault follows.
      {"[\"\xc3\\u0041\xa9\"]", "invalid unicode code point at line 1 column 11"},
      {"\"\xed\xa0\x80\\n\"", "invalid unicode code point at line 1 column 7"},
      {"\"\xc0\xaf\\q\"", "invalid escape at line 1 column 5"},
      {"{\"k\":\"\xe2\x82\"}", "invalid unicode code point at line 1 column 9"},
      {R"("a" x)", "trailing characters at line 1 column 5"},
      {"[1]\n\n  ]", "trailing characters at line 3 column 3"},
  };
  // The text itself is the trace, as several rows expect the same message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_value(c.text);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), c.want);
    // The check that builds nothing stops at the same place with the same words.
    quill::Status checked = check_value(c.text);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.want);
  }
}

TEST(ParseValue, KeepsLastOfRepeatedKeysAndNumberKinds) {
  // The second "a" must replace the first, and the whitespace on both sides must be accepted.
  const std::string text = " {\"a\":1,\"a\":[2,-3,4.5,-0,\"\\uD83D\\uDE00\"]} \r\n\t";
  auto v = parse_value(text);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_TRUE(check_value(text).ok());
  // Mixes raw sequences of two, three and four bytes with escapes, so the UTF-8 check has to carry
  // on correctly after each escape.
  EXPECT_TRUE(check_value("\"caf\xc3\xa9\\n\xe2\x82\xac\\u00e9\xf0\x9f\x98\x80\"").ok());
  const auto& a = (*v)["a"];
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_integer());
  EXPECT_TRUE(a[2].is_number_float());
  // -0 is read as a float because an integer would lose the sign; the signbit check below proves
  // it is kept.
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(std::signbit(a[3].get<double>()));
  // The two surrogate escapes join into one code point, U+1F600, stored as four UTF-8 bytes.
  EXPECT_EQ(a[4], "\xF0\x9F\x98\x80");
}

// Plain text and indentation go by a word at a time: a byte that ends such a run, at any place
// in a word, is read as a byte-by-byte reader reads it.
TEST(ParseValue, CheckReadsEachByteWhereverItFallsInAWord) {
  // Some entries are fine in one place and wrong in the other: a raw line feed is whitespace in
  // the list but an error in the string, while \x7f is allowed in the string.
  const std::string bytes[] = {"\"", "\\n", "\\q", "\x01", "\x1f", "\x7f", "\xc3\xa9",
                               "\xff", "\xe2\x82", " ", "\n"};
  // Run lengths 0 to 16 put the byte at each offset of an eight-byte word at least twice.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    for (const auto& b : bytes) {
      for (const std::string& text :
           {"\"" + std::string(pad, 'a') + b + std::string(9, 'z') + "\"",
            "[" + std::string(pad, ' ') + b + "1" + std::string(9, ' ') + "]"}) {
        // Printed in escaped form, since the text may hold control bytes or broken UTF-8.
        SCOPED_TRACE(::testing::PrintToString(text));
        const bool valid = nlohmann::json::accept(text);  // a reader that shares no code
        auto parsed = parse_value(text);
        quill::Status checked = check_value(text);
        ASSERT_EQ(parsed.ok(), valid);
        ASSERT_EQ(checked.ok(), valid);
        if (!valid) {
          // The outside reader gives only yes or no, so messages are compared between the two
          // readers here.
          EXPECT_EQ(checked.error(), parsed.error());
        }
      }
    }
  }
}

// Out of range only when too big; a number too small to hold reads as zero.
TEST(ParseValue, NumbersAtTheEdgesOfTheRange) {
  // The digits and the exponent count together: 0.1e309 is 1e308 and fits, 1000e-403 is 1e-400 and
  // becomes zero. A zero stays zero under any exponent, as in 0.0e400. 5e-324 is the smallest
  // double above zero and must survive.
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"1e-400", 0.0},     {"0.5e-400", 0.0},     {"-0.5e-400", -0.0},
      {"0.1e309", 1e308},  {"0.00001e310", 1e305}, {"1000e-403", 0.0},
      {"5e-324", 5e-324},  {"0.0e400", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_value(c.text);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_TRUE(check_value(c.text).ok());
    EXPECT_EQ(v->get<double>(), c.want);
    // -0.0 equals 0.0 in the comparison above, so the sign needs its own check.
    EXPECT_EQ(std::signbit(v->get<double>()), std::signbit(c.want));
  }
}

TEST(ParseValue, DepthLimit) {
  // 128 open levels are allowed; the 129th bracket is the one reported, hence column 129 below.
  EXPECT_TRUE(parse_value(std::string(128, '[') + std::string(128, ']')).ok());
  EXPECT_EQ(parse_value(std::string(129, '[') + std::string(129, ']')).error(),
            "recursion limit exceeded at line 1 column 129");
  std::string objects;
  // Each level adds five bytes, so the 129th brace stands at 128 * 5 + 1 = 641. The objects are
  // never closed: the limit must be reported on the way in, before the end of input is reached.
  for (int i = 0; i < 129; ++i) objects += R"({"a":)";
  EXPECT_EQ(parse_value(objects).error(), "recursion limit exceeded at line 1 column 641");
  EXPECT_TRUE(check_value(std::string(128, '[') + std::string(128, ']')).ok());
  EXPECT_EQ(check_value(std::string(129, '[') + std::string(129, ']')).error(),
            "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(check_value(objects).error(), "recursion limit exceeded at line 1 column 641");
  // typed reading counts the same levels
  using Deep = std::vector<std::vector<std::uint32_t>>;
  EXPECT_TRUE(quill::json::read<Deep>("[[1]]").ok());
  // The vector takes the first level and the untyped element the other 128, so the count must
  // carry over from the typed reader to reach 129.
  EXPECT_EQ(quill::json::read<std::vector<nlohmann::json>>("[" + std::string(128, '[')).error(),
            "recursion limit exceeded at line 1 column 129");
}

}  // namespace

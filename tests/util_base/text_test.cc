/*
 * Checks UTF-8 validation and repair, trimming of Unicode white space, and the quoting of paths
 * for display. Each test walks a table of inputs with the exact bytes expected back, including
 * malformed input, which every function must take without failing. Literals such as "\xff" "b" are
 * split because a hex escape would otherwise swallow the following letter.
 */
#include "util/base/text.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// The UTF-8 form of U+FFFD, the replacement character.
const std::string kFffd = "\xef\xbf\xbd";

TEST(Utf8, ValidationAndRepair) {
  struct Case {
    std::string input;
    bool valid;
    std::string repaired;
  };
  // A sequence that starts well but is cut short becomes one replacement: e2 82 gives one. Where
  // the second byte can never follow the first, each byte counts alone: after e0 the byte 80 is
  // not allowed, so e0 80 af gives three.
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},       // U+10FFFF
      {"a\xff" "b", false, "a" + kFffd + "b"},
      {"\x80", false, kFffd},                               // lone continuation byte
      {"\xc0\xaf", false, kFffd + kFffd},                   // overlong '/'
      {"\xe0\x80\xaf", false, kFffd + kFffd + kFffd},       // overlong three-byte form
      {"\xed\xa0\x80", false, kFffd + kFffd + kFffd},       // surrogate U+D800
      {"\xf4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xe2\x82", false, kFffd},                           // cut short: one replacement
      {"\xe2\x82" "a", false, kFffd + "a"},
      {"\xf0\x9f\x98", false, kFffd},
      {"\xf0\x9f\x98\xf0\x9f\x98\x80", false, kFffd + "\xf0\x9f\x98\x80"},
      // Long ASCII stretches around the sequences, across whole eight-byte words.
      {std::string(13, 'a') + "\xc3\xa9" + std::string(17, 'b'), true,
       std::string(13, 'a') + "\xc3\xa9" + std::string(17, 'b')},
      {std::string(19, 'a') + "\xe2\x82" + std::string(9, 'b') + "\xff", false,
       std::string(19, 'a') + kFffd + std::string(9, 'b') + kFffd},
  };
  for (const auto& c : cases) {
    // PrintToString escapes bytes that are not printable, so a failure on malformed input can
    // still be read.
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(to_valid_utf8(c.input), c.repaired);
  }
}

TEST(Text, TrimsEveryUnicodeWhiteSpace) {
  struct Case {
    std::string input, want;
  };
  // U+200A is trimmed and U+200B is not, though both begin with e2 80, so whole characters must be
  // compared, from the right end as well.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\rabc \r\n", "abc"},
      {"a b", "a b"},                                         // inner space stays
      {"\xc2\xa0x\xe3\x80\x80", "x"},                         // U+00A0, U+3000
      {"\xc2\x85" "a\xe2\x81\x9f", "a"},                      // U+0085, U+205F
      {"\xe2\x80\xa8" "a\xe2\x80\xa9", "a"},                  // U+2028, U+2029
      {"\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a" "a\xe2\x80\xaf", "a"},  // U+1680, U+2000, U+200A, U+202F
      {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},               // U+200B is not white space
      {"\xef\xbb\xbf" "a", "\xef\xbb\xbf" "a"},               // nor is the byte order mark
      {"\xe1\xa0\x8e" "a", "\xe1\xa0\x8e" "a"},               // nor U+180E
      {" \xff ", "\xff"},                                     // bad bytes are kept, not skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(trim_white_space(c.input), c.want);
  }
}

TEST(Text, QuotedPathEscapesWhatCannotBeShown) {
  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {"/home/ada/.local/share", R"("/home/ada/.local/share")"},
      {"", R"("")"},
      {"it's a \"deck\"", R"("it's a \"deck\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
      {"e\xcc\x81", R"("e\u{301}")"},                   // combining acute accent
      {"nb\xc2\xa0sp", R"("nb\u{a0}sp")"},
      {"soft\xc2\xad", R"("soft\u{ad}")"},
      {"zw\xe2\x80\x8bsp", R"("zw\u{200b}sp")"},
      {"line\xe2\x80\xa8sep", R"("line\u{2028}sep")"},
      {"c1\xc2\x9b", R"("c1\u{9b}")"},
      {"bad\xff", R"("bad\xff")"},
      {"cut\xe2\x82", R"("cut\xe2\x82")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    EXPECT_EQ(quoted_path(c.path), c.want);
  }
}

}  // namespace
}  // namespace quill

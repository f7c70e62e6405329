/*
 * Checks percent-encoding at three levels: which bytes belong to each set, how a string is encoded
 * and decoded with them, and whether form-encoded pairs survive a round trip. The tables compare
 * complete strings, so a byte encoded too much fails just like one encoded too little.
 */
#include <gtest/gtest.h>

#include "util/url/percent.h"

namespace quill::url {
namespace {

// Which printable ASCII characters each set encodes; controls, DEL and bytes above
// 0x7E are in every set.
TEST(EncodeSet, PrintableMembers) {
  struct Case {
    EncodeSet set;
    std::string_view name;
    std::string_view encoded;
  };
  const Case cases[] = {
      {EncodeSet::C0Control, "c0", ""},
      {EncodeSet::Fragment, "fragment", " \"<>`"},
      {EncodeSet::Query, "query", " \"#<>"},
      {EncodeSet::SpecialQuery, "special-query", " \"#'<>"},
      {EncodeSet::Path, "path", " \"#<>?^`{}"},
      {EncodeSet::Userinfo, "userinfo", " \"#/:;<=>?@[\\]^`{|}"},
      {EncodeSet::Component, "component", " \"#$%&+,/:;<=>?@[\\]^`{|}"},
      {EncodeSet::Form, "form", " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
      {EncodeSet::Unreserved, "unreserved", " !\"#$%&'()*+,/:;<=>?@[\\]^`{|}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Collected in ascending byte order, so the characters in the encoded column must be listed in
    // that order too.
    std::string members;
    for (int b = 0x20; b < 0x7F; ++b) {
      if (in_encode_set(static_cast<unsigned char>(b), c.set)) members += static_cast<char>(b);
    }
    EXPECT_EQ(members, c.encoded);
    for (int b : {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xC3, 0xFF}) {
      EXPECT_TRUE(in_encode_set(static_cast<unsigned char>(b), c.set)) << b;
    }
  }
}

TEST(PercentEncode, BytesBecomeUpperCaseHex) {
  struct Case {
    std::string_view in;
    EncodeSet set;
    std::string_view want;
  };
  // Encoding works on bytes, so é, which is C3 A9 in UTF-8, becomes two escapes. The row with a
  // NUL passes its length explicitly, because a plain literal would end at that byte.
  const Case cases[] = {
      {"a b+c@é", EncodeSet::Unreserved, "a%20b%2Bc%40%C3%A9"},
      {"Az09-._~", EncodeSet::Unreserved, "Az09-._~"},
      {"x/y%z", EncodeSet::Unreserved, "x%2Fy%25z"},
      {"a/b?c", EncodeSet::Path, "a/b%3Fc"},
      {std::string_view("\0\x7f", 2), EncodeSet::C0Control, "%00%7F"},
      {"", EncodeSet::Form, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode(c.in, c.set), c.want);
  }
}

TEST(PercentDecode, OnlyCompleteEscapesDecode) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // A percent sign without two hex digits after it is copied, and decoding resumes at the very
  // next byte: in %%41 the first sign stays and %41 becomes A. A plus sign stays a plus; only form
  // decoding turns it into a space.
  const Case cases[] = {
      {"User%20cancelled", "User cancelled"},
      {"%c3%A9", "é"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"%00", std::string_view("\0", 1)},
      {"%FF", "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.want);
  }
}

TEST(FormEncode, RoundTripsArbitraryBytes) {
  // The names and values contain the separators & and = as well as + and %, and the empty pair
  // must come back and not be dropped.
  const FormPairs pairs = {{"a b&c=d", "+%/\xC3\xA9"}, {"", ""}, {"k", "v=w"}};
  EXPECT_EQ(form_decode(form_encode(pairs)), pairs);
}

}  // namespace
}  // namespace quill::url

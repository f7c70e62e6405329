/*
 * Checks the Base64 coders in both alphabets, SHA-256 and the lower-case hex printer against fixed
 * tables and round trips. A row of kVectors drives both encoders and both decoders, while refused
 * texts go through expect_errors, which takes the decoder as a function pointer so that both
 * alphabets share one loop. Error texts are compared whole, so a change to their wording, symbol
 * value or offset fails here.
 */
#include "util/base/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

struct Vector {
  std::string bytes, standard, url;
};

// The byte counts leave 0, 1 and 2 over when divided by 3, so no padding, "==" and "=" all occur.
// The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two symbols on which the
// alphabets differ.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
    {"\xfb\xff", "+/8=", "-_8"},
    {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.standard);
    EXPECT_EQ(base64_encode(v.bytes), v.standard);
    EXPECT_EQ(base64url_encode(v.bytes), v.url);
    auto s = base64_decode(v.standard);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(*s, v.bytes);
    auto u = base64url_decode(v.url);
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(*u, v.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 7 leaves 1 when divided by 3, so the lengths 0, 7, 14 and so on pass through every padding
  // case.
  for (std::size_t n = 0; n <= all.size(); n += 7) {
    std::string bytes = all.substr(all.size() - n);
    EXPECT_EQ(*base64_decode(base64_encode(bytes)), bytes) << n;
    EXPECT_EQ(*base64url_decode(base64url_encode(bytes)), bytes) << n;
  }
}

struct Bad {
  std::string text, want;
};

// The ASSERT leaves only this helper: the first text that is wrongly accepted ends the loop,
// because error() is read just below.
void expect_errors(Result<std::string> (*decode)(std::string_view), const Bad* begin,
                   const Bad* end) {
  for (const Bad* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->text);
    auto r = decode(c->text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c->want);
  }
}

TEST(Base64, StandardDecoderNamesEachFault) {
  // Forty symbols are ten whole groups of four, so the '!' two places further on must be reported
  // at 42, counted from the start of the text and not of its group.
  const std::string long_prefix(40, 'Q');
  // One byte needs just the top two bits of its second symbol. In "Zh==" the 'h' stands for 33,
  // binary 100001, and its low four bits are not zero as they are in 'g', 32; hence the refusal of
  // symbol 104, the byte value of 'h'.
  const Bad cases[] = {
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},       // a trailing line break
      {"!m9v\n", "Invalid symbol 10, offset 4."},       // the stray last byte is seen first
      {"Zm9v Zm9v", "Invalid symbol 32, offset 4."},
      {"data:AAA", "Invalid symbol 58, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},         // URL-safe symbol
      {"\xc3\xa9" "AA", "Invalid symbol 195, offset 0."},
      {long_prefix + "QU!B", "Invalid symbol 33, offset 42."},
      {"=", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},         // padding after one symbol
      {"Zg=a", "Invalid symbol 61, offset 2."},         // data after padding
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},     // padding inside the text
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zh", "Invalid padding"},                        // padding is judged before the bits
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vZm9=", "Invalid last symbol 57, offset 6."},
  };
  expect_errors(base64_decode, std::begin(cases), std::end(cases));
}

TEST(Base64, UrlSafeDecoderRefusesPaddingAndTheStandardSymbols) {
  // "Zh" gets as far as the check of its last bits here, since no padding is expected.
  const Bad cases[] = {
      {"Zg==", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8=", "Invalid padding"},
      {"+/8", "Invalid symbol 43, offset 0."},
      {"-/8", "Invalid symbol 47, offset 1."},
      {"Z", "Invalid input length: 1"},
      {"Zh", "Invalid last symbol 104, offset 1."},
      {"Zm9", "Invalid last symbol 57, offset 2."},
      {"Zm9v.", "Invalid symbol 46, offset 4."},
  };
  expect_errors(base64url_decode, std::begin(cases), std::end(cases));
}

TEST(Sha256, MatchesPublishedVectors) {
  struct Case {
    std::string input, hex;
  };
  // The third input has 56 bytes: with the marker byte and the eight-byte length it needs 65, so
  // the padding spills into a second 64-byte block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 16));
    std::string digest = sha256(c.input);
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(hex_lower(digest), c.hex);
  }
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  // The explicit length is needed because the first byte is a NUL, which would end a plain C
  // string.
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex_lower(""), "");
}

}  // namespace
}  // namespace quill

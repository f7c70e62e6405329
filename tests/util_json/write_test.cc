/*
 * Pins the exact text that write and write_sorted produce. write follows the field order and
 * omission rules of a record's json_record, while write_sorted takes a JSON value and orders its
 * object keys. One test feeds the text through read first, so that reader and writer are held to
 * the same format.
 */
#include <gtest/gtest.h>

#include <string>

#include "sample_records.h"
#include "util/json/read.h"
#include "util/json/write.h"

namespace {

using quill::json::write;
using quill::json::write_sorted;

TEST(WriteRecord, DeclaredOrderAndUnsetMembers) {
  sample::Upload u;
  u.success = true;
  EXPECT_EQ(write(u), R"({"success":true,"totalCards":null,"message":null})");
  u.total_cards = 4294967295u;
  u.message = "a\"b\n\x01";
  EXPECT_EQ(write(u), R"({"success":true,"totalCards":4294967295,"message":"a\"b\n\u0001"})");

  sample::Summary s;
  s.subject = "auth0|1";
  s.expires_at = 1700000000;
  EXPECT_EQ(write(s), R"({"subject":"auth0|1","expiresAt":1700000000,"persistence":"persistent"})");
  s.email = "e@x";
  // Given with z before a, and expected back with a first.
  s.entitlements = nlohmann::ordered_json::parse(R"({"z":1,"a":[true]})");
  EXPECT_EQ(write(s),
            R"({"subject":"auth0|1","email":"e@x","expiresAt":1700000000,)"
            R"("entitlements":{"a":[true],"z":1},"persistence":"persistent"})");
}

// The text spells out clientId as null because auth's optionals are not omitted when unset;
// without it the output could not equal the input.
TEST(WriteRecord, ReadsBackWhatItWrote) {
  const std::string text =
      R"({"gameId":"g","apiUri":"a","manifestUrl":"m","supportedLanguages":["en","de"],)"
      R"("auth":{"clientId":null,"scopes":["s"],"requiredEntitlement":"dev_access"}})";
  auto g = quill::json::read<sample::Game>(text);
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(write(*g), text);
  std::vector<sample::Game> none;
  EXPECT_EQ(write(none), "[]");
}

TEST(WriteSorted, KeysAscendingFloatsAndBrokenText) {
  // An ordered_json keeps insertion order, so the sorting seen below is the work of write_sorted.
  // Keys compare by byte, which puts B before a.
  nlohmann::ordered_json o;
  o["b"] = 1;
  o["a"] = nlohmann::ordered_json::object({{"d", 2.0}, {"c", -0.0}});
  // The values straddle the switch between notations: 1e15 is written out with a trailing .0, 1e16
  // gets an exponent, and 0.00001 stays decimal while 1e-7 does not.
  o["B"] = nlohmann::ordered_json::array({1e20, 1e-7, 0.1, 1e15, 1e16, 0.00001, 1.5e300});
  // The stray byte FF is not UTF-8 and comes out as U+FFFD, whose bytes are EF BF BD. DEL and
  // U+2028 pass through unescaped.
  o["s"] = "ok\xff\x7f\xe2\x80\xa8";
  EXPECT_EQ(write_sorted(o),
            R"({"B":[1e20,1e-7,0.1,1000000000000000.0,1e16,0.00001,1.5e300],)"
            R"("a":{"c":-0.0,"d":2.0},"b":1,"s":"ok)"
            "\xEF\xBF\xBD\x7f\xe2\x80\xa8\"}");
  EXPECT_EQ(write_sorted(nlohmann::json(std::nan(""))), "null");
  EXPECT_EQ(write_sorted(nlohmann::json::parse(R"([-3,18446744073709551615,"\b\f"])")),
            R"([-3,18446744073709551615,"\b\f"])");
}

}  // namespace

/*
 * Checks how JSON, given as text or as an already parsed value, becomes C++ records, and pins the
 * exact wording and position of the errors. The accepting tests call read, assert ok() before
 * touching the result, and then compare members, while refused input goes to expect_errors as
 * tables of text and expected message. read_value gets a similar table of nlohmann values, whose
 * messages carry no line or column. The record types come from sample_records.h. The string
 * constants below are pieces that the tests join into larger documents, so their lengths are part
 * of the expected columns.
 */
#include <gtest/gtest.h>

#include <string>

#include "sample_records.h"
#include "util/json/read.h"

namespace {

using quill::json::read;
using quill::json::read_value;

const std::string kAuth0 =
    R"({"domain":"d","clientId":"c","scopes":["openid"],"entitlementClaim":"e","callbackUrls":[]})";
// LauncherAuth declares no mode field, so documents built on this text also exercise the skipping
// of unknown keys. It is 133 bytes long, and changing it shifts several columns expected in
// CompanyManifestErrors.
const std::string kAuth = R"({"provider":"auth0","mode":"pkce","auth0":)" + kAuth0 + "}";
// The closing brace is left off so that a test can append more members before it ends the object.
// These 72 bytes plus the 12 of a null auth member give the column 84 expected in
// NullAndAbsenceOfOptionalMembers.
const std::string kGame =
    R"({"gameId":"g","apiUri":"a","manifestUrl":"m","supportedLanguages":["en"])";

TEST(ReadRecord, ObjectFormKeepsListedKeysAndSkipsTheRest) {
  auto m = read<sample::Company>(R"({"clientId":"x","company":{"a":[1,2,{"b":null}]},"auth":)" +
                                 kAuth + R"(,"games":[)" + kGame +
                                 R"(,"name":"n","splashArt":{"u":1}}]})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->client_id, "x");
  EXPECT_EQ(m->auth.auth0.scopes, std::vector<std::string>{"openid"});
  ASSERT_EQ(m->games.size(), 1u);
  EXPECT_EQ(m->games[0].languages, std::vector<std::string>{"en"});
  // The game text has no auth key, yet the read succeeds: the field is marked defaulted, so auth
  // stays an AuthOverride whose three optionals are unset.
  EXPECT_FALSE(m->games[0].auth.client_id || m->games[0].auth.scopes ||
               m->games[0].auth.required_entitlement);
}

TEST(ReadRecord, NullAndAbsenceOfOptionalMembers) {
  // A null for an optional member reads as unset, and the string beside it is still stored.
  auto g = read<sample::Game>(kGame + R"(,"auth":{"requiredEntitlement":null,"clientId":"o"}})");
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_FALSE(g->auth.required_entitlement);
  EXPECT_EQ(g->auth.client_id, "o");
  // null is not "absent" for a member that is not optional
  EXPECT_EQ(read<sample::Game>(kGame + R"(,"auth":null})").error(),
            "invalid type: null, expected struct GameAuthOverride at line 1 column 84");
}

// Array elements are matched to fields by position, in the order json_record declares them, so
// reordering a declaration changes what these texts mean.
TEST(ReadRecord, ArrayForm) {
  auto m = read<sample::Company>(R"(["x",)" + kAuth + ",[]]");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_TRUE(m->games.empty());
  auto g = read<sample::Game>(R"(["g","a","m",["en"]])");  // the defaulted member left out
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->manifest_url, "m");
  // Upload demands complete arrays, so the unset message still needs its null in third place.
  auto u = read<sample::Upload>(R"([true,7,null])");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->total_cards, 7u);
  EXPECT_FALSE(u->message);
}

struct Case {
  std::string text;
  std::string want;
};

// Reads each text as T and compares the whole message. The ASSERT leaves this helper at the first
// text that parses, because error() is only meaningful on a failed read; later rows are then not
// run, but the calling test goes on. The trace names the text that failed.
template <class T>
void expect_errors(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<T>(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
}

// A short array is reported at its closing bracket as an invalid length, a surplus element at the
// element itself as trailing characters. In the row ending in 5, the opening takes 5 bytes, kAuth
// 133 and the separators 5 more, which puts the surplus element at column 144.
TEST(ReadRecord, CompanyManifestErrors) {
  // Columns count bytes and restart after a newline. A duplicate key is reported just before its
  // colon: the key ends at byte 26 in the first row, while in the second it ends at 28 and the
  // blank after it makes 29. A missing field is reported at the closing brace of its object. A
  // wrong container is reported before its bracket is consumed, so the brace at byte 10 of the
  // third line gives column 9.
  expect_errors<sample::Company>({
      {R"({"clientId":"x","clientId":"y"})", "duplicate field `clientId` at line 1 column 26"},
      {R"({"clientId":"x" , "clientId" : "y"})", "duplicate field `clientId` at line 1 column 29"},
      {R"({"clientId":"x" }  )", "missing field `auth` at line 1 column 17"},
      {"{\"clientId\":\"x\",\n \"auth\":" + kAuth + ",\n \"games\":{}}",
       "invalid type: map, expected a sequence at line 3 column 9"},
      {R"({"clientId":"x","auth":)" + kAuth + R"(,"games":[{"gameId":"g","apiUri":"a","manifestUrl":"m"}]})",
       "missing field `supportedLanguages` at line 1 column 211"},
      {R"({"clientId":"x","auth":)" + kAuth + R"(,"games":[]} {})",
       "trailing characters at line 1 column 170"},
      {R"(["x"])", "invalid length 1, expected struct CompanyManifest with 3 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct CompanyManifest with 3 elements at line 1 column 2"},
      {R"(["x",)" + kAuth + ",[], 5]", "trailing characters at line 1 column 144"},
      {R"(["x",)" + kAuth + ",[],]", "trailing comma at line 1 column 143"},
      {R"({"clientId":"x","auth":{"provider":"p","auth0":["d","c",[],"e"]},"games":[]})",
       "invalid length 4, expected struct Auth0Defaults with 5 elements at line 1 column 63"},
      {"{\"clientId\":\"x\",\n\"auth\":{\"provider\":\"p\"}}", "missing field `auth0` at line 2 column 23"},
      {R"("x")", "invalid type: string \"x\", expected struct CompanyManifest at line 1 column 3"},
      {"null", "invalid type: null, expected struct CompanyManifest at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct CompanyManifest at line 1 column 1"},
      {"-3", "invalid type: integer `-3`, expected struct CompanyManifest at line 1 column 2"},
      {"2.5", "invalid type: floating point `2.5`, expected struct CompanyManifest at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected struct CompanyManifest at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"clientId":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
      // skipped values are checked for syntax, not for meaning, and have no depth limit
      {R"({"x":[1,],"clientId":"x"})", "expected value at line 1 column 9"},
      {R"({"x":-,"clientId":"x"})", "invalid number at line 1 column 7"},
      {R"({"x":"\uDC00","clientId":"x"})", "missing field `auth` at line 1 column 29"},
      // ...but a text that is not UTF-8 is refused wherever it stands
      {"{\"x\":\"\xff\",\"clientId\":\"x\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"x\":[{\"\xc3\":1}],\"clientId\":\"x\"}", "invalid unicode code point at line 1 column 10"},
      {R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"clientId":"x"})",
       "missing field `auth` at line 1 column 421"},
  });
}

// The last two members of Upload are optional, but complete_arrays still makes the one-element
// form an error.
TEST(ReadRecord, ArrayFormThatMustBeComplete) {
  expect_errors<sample::Upload>({
      {"[true]", "invalid length 1, expected struct CardDataUploadResult with 3 elements at line 1 column 6"},
      {R"([true,1,"m",4])", "trailing characters at line 1 column 13"},
  });
}

TEST(ReadRecord, UnknownKeysRefusedWhenStrict) {
  // Strictness concerns keys, so the array form, which has none, is still accepted.
  EXPECT_TRUE(read<sample::Credential>(R"([1,"g","r"])").ok());
  // The unknown key is refused as soon as its name has been read: the second row also lacks gameId
  // and refreshToken, yet the message is about extra.
  expect_errors<sample::Credential>({
      {R"({"version":1,"extra":2,"gameId":"g","refreshToken":"r"})",
       "unknown field `extra`, expected one of `version`, `gameId`, `refreshToken` at line 1 column 20"},
      {R"({"version":1, "extra" :2})",
       "unknown field `extra`, expected one of `version`, `gameId`, `refreshToken` at line 1 column 22"},
  });
}

TEST(ReadRecord, OtherMembersAreCollected) {
  // Only x and y land in other, since sub and exp are declared fields, hence the size of 2. A key
  // repeated inside a collected value is no error and the last one wins, whereas a repeated
  // declared key is refused below.
  auto c = read<sample::Claims>(R"({"sub":"s","exp":5,"x":[1],"y":{"a":1,"a":2}})");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->other.size(), 2u);
  EXPECT_EQ(c->other.at("y"), nlohmann::json::parse(R"({"a":2})"));
  EXPECT_FALSE(c->nbf);
  // A record that collects other members does not take the array form. The refusal comes before
  // the bracket is consumed, hence column 0.
  expect_errors<sample::Claims>({
      {R"({"sub":"s","exp":5,"sub":"t"})", "duplicate field `sub` at line 1 column 24"},
      {R"(["s",5])", "invalid type: sequence, expected struct IdTokenClaims at line 1 column 0"},
      {R"({"sub":"s"})", "missing field `exp` at line 1 column 11"},
  });
}

TEST(ReadNumber, LimitsOfEachKind) {
  // Whether a number counts as an integer depends on how it is written: 2e3 is whole but is still
  // a floating point value, and so is -0. An integer that is too big for u32 but fits 64 bits is
  // an invalid value, while 18446744073709551616, one past the u64 maximum, turns into floating
  // point and becomes an invalid type.
  expect_errors<sample::Upload>({
      {R"({"success":true,"totalCards":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 31"},
      {R"({"success":true,"totalCards":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 32"},
      {R"({"success":true,"totalCards":2e3})", "invalid type: floating point `2000.0`, expected u32 at line 1 column 32"},
      {R"({"success":true,"totalCards":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
      {R"({"success":true,"totalCards":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 31"},
      {R"({"success":true,"totalCards":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 49"},
      {R"({"success":null})", "invalid type: null, expected a boolean at line 1 column 15"},
      {R"({"success":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 17"},
      {R"({"totalCards":null})", "missing field `success` at line 1 column 19"},
  });
  // 9223372036854775808 fits u64, so it is still an integer, just out of range for i64. One below
  // the i64 minimum fits neither type and falls back to floating point. Overflow of a double is an
  // error of its own, but underflow quietly gives 0.0, which is then refused for being floating
  // point.
  expect_errors<sample::Nums>({
      {R"({"c":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
      {R"({"c":-9223372036854775809})",
       "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 25"},
      {R"({"b":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
      {R"({"d":"5"})", "invalid type: string \"5\", expected f64 at line 1 column 8"},
      {R"({"a":1e400})", "number out of range at line 1 column 10"},
      {R"({"a":1e-400})", "invalid type: floating point `0.0`, expected u32 at line 1 column 11"},
  });
  // The largest u32 and the smallest i64 must pass, one step inside the refused values above.
  auto u = read<sample::Upload>(R"({"success":true,"totalCards":4294967295})");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->total_cards, 4294967295u);
  // An integer is accepted for a double member, although the reverse is not.
  auto n = read<sample::Nums>(R"({"c":-9223372036854775808,"d":5})");
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n->c, INT64_MIN);
  EXPECT_EQ(*n->d, 5.0);
}

// Command arguments arrive already parsed: the same rules, no position, and an array longer
// than the record is its own error.
TEST(ReadValue, SameRulesWithoutPosition) {
  struct ValueCase {
    const char* value;
    const char* want;
  };
  const ValueCase cases[] = {
      {R"({"clientId":"x"})", "missing field `auth`"},
      {R"(["x"])", "invalid length 1, expected struct CompanyManifest with 3 elements"},
      // members are visited in ascending key order, so `games` is read before `auth` is missed
      {R"({"games":{},"clientId":"x"})", "invalid type: map, expected a sequence"},
      {R"("x")", "invalid type: string \"x\", expected struct CompanyManifest"},
      {R"({"auth":null,"clientId":"x"})", "invalid type: null, expected struct LauncherAuth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = read_value<sample::Company>(nlohmann::json::parse(c.value));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
  // The inner auth0 array has its five elements, so the only fault is the fourth outer one. As
  // text this would be trailing characters; a parsed array knows its full length and reports it.
  auto longer = nlohmann::json::parse(R"(["x",{"provider":"p","auth0":["d","c",[],"e",[]]},[],5])");
  EXPECT_EQ(read_value<sample::Company>(longer).error(),
            "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read_value<std::uint32_t>(nlohmann::json(-1)).error(),
            "invalid value: integer `-1`, expected u32");
  // A parsed 2.0 keeps its floating point kind, so it is refused for u32 even though no digits
  // would be lost.
  EXPECT_EQ(read_value<std::uint32_t>(nlohmann::json(2.0)).error(),
            "invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(read_value<std::string>(nlohmann::json(5)).error(),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_value<std::uint32_t>(nlohmann::json(4294967295u)).value(), 4294967295u);
  // totalCards is null and message is absent, and both are fine for optional members in the object
  // form.
  auto ok = read_value<sample::Upload>(nlohmann::json::parse(R"({"success":true,"totalCards":null})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_FALSE(ok->total_cards);
}

}  // namespace

/*
 * Feeds literal JSON documents to deserialize_company_manifest and checks either the records that
 * come back or the exact error text. A record may be spelled two ways, as an object with named
 * keys or as an array with its fields by position, and both are covered. Many documents share one
 * valid auth record, pasted in as text around the part a test varies, so the outcome turns on that
 * part. The tests share only constants and can run in any order.
 */
#include "manifest/records/company_manifest.h"

#include <string>

#include <gtest/gtest.h>

namespace quill::manifest {
namespace {

// The pieces join into one line of 219 characters. The error table counts columns across it, so a
// change of length here moves each expected column that lies behind it.
constexpr std::string_view kAuth =
    R"({"mode":"game","provider":"auth0","auth0":{"domain":"tenant.test","clientId":"cid",)"
    R"("scopes":["openid","email"],"entitlementClaim":"https://q.test/entitlements",)"
    R"("callbackUrls":["http://127.0.0.1:42819/oauth2/callback"]}})";

// The games text is pasted in unchecked, so a case can pass something that is not a list. With 31
// characters before the auth record, 219 in it and 9 after it, that text starts at column 260.
std::string manifest_with_games(std::string_view games) {
  return R"({"clientId":"quillmere","auth":)" + std::string(kAuth) + R"(,"games":)" +
         std::string(games) + "}";
}

TEST(CompanyManifest, ReadsRecordsAndSkipsDisplayKeys) {
  const std::string text =
      R"({"clientId":"quillmere","company":"Q","features":{"auth":true},"theme":{"logo":"/l.png"},)"
      R"("ui":{"presentation":"q"},"auth":)" + std::string(kAuth) +
      R"(,"games":[{"gameId":"quillmere-prod","name":"Q","splashArt":"/s","pillImage":"/p",)"
      R"("apiUri":"https://api.q.test","manifestUrl":"https://api.q.test/m_{lang}.json",)"
      R"("auth":{"requiredEntitlement":"grantAccess","clientId":"own","scopes":["openid"]},)"
      R"("supportedLanguages":["en","pt-BR"]},)"
      R"({"gameId":"other","apiUri":"a","manifestUrl":"m","supportedLanguages":[]}]})";
  auto m = deserialize_company_manifest(text);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->client_id, "quillmere");
  EXPECT_EQ(m->auth.provider, "auth0");
  EXPECT_EQ(m->auth.auth0.domain, "tenant.test");
  EXPECT_EQ(m->auth.auth0.scopes, (std::vector<std::string>{"openid", "email"}));
  EXPECT_EQ(m->auth.auth0.entitlement_claim, "https://q.test/entitlements");
  // Stops the test before the indexing below, which would be out of range with fewer than two
  // games.
  ASSERT_EQ(m->games.size(), 2u);
  const GameConfig& prod = m->games[0];
  EXPECT_EQ(prod.game_id, "quillmere-prod");
  EXPECT_EQ(prod.manifest_url, "https://api.q.test/m_{lang}.json");
  EXPECT_EQ(prod.supported_languages, (std::vector<std::string>{"en", "pt-BR"}));
  EXPECT_EQ(prod.auth.required_entitlement, "grantAccess");
  EXPECT_EQ(prod.auth.client_id, "own");
  EXPECT_EQ(prod.auth.scopes, (std::vector<std::string>{"openid"}));
  const GameConfig& other = m->games[1];
  // The second game has no auth key, yet its override record exists with each field unset.
  EXPECT_FALSE(other.auth.client_id || other.auth.scopes || other.auth.required_entitlement);
}

// The rule covers the fields inside auth and stops there: the error table shows a null for auth
// itself refused as a type error.
TEST(CompanyManifest, NullMeansUnsetOnlyForOverrideFields) {
  auto m = deserialize_company_manifest(manifest_with_games(
      R"([{"gameId":"g","apiUri":"a","manifestUrl":"m","supportedLanguages":["en"],)"
      R"("auth":{"clientId":null,"scopes":null,"requiredEntitlement":null}}])"));
  ASSERT_TRUE(m.ok()) << m.error();
  const GameAuthOverride& o = m->games.at(0).auth;
  EXPECT_FALSE(o.client_id || o.scopes || o.required_entitlement);
}

TEST(CompanyManifest, ArrayForms) {
  struct Case {
    std::string name, text;
    std::size_t games;
  };
  // Positions stand in for keys: the provider, then domain, client id, scopes, claim and callback
  // URLs. There is no slot for mode, which the object form carries.
  const std::string auth_array =
      R"(["auth0",["tenant.test","cid",["openid"],"claim",["http://127.0.0.1:1/oauth2/callback"]]])";
  // A last field that has a default may be left off, so a game of four elements loads just like
  // one of five with an empty auth object.
  const Case cases[] = {
      {"root array with no games", R"(["quillmere",)" + std::string(kAuth) + ",[]]", 0},
      {"nested records as arrays", R"(["quillmere",)" + auth_array + ",[]]", 0},
      {"game without its defaulted auth",
       manifest_with_games(R"([["g","a","m",["en"]],["h","a","m",["en"],{}]])"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = deserialize_company_manifest(c.text);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->games.size(), c.games);
  }
}

TEST(CompanyManifest, ReaderErrorsCarryPositions) {
  struct Case {
    std::string name, text, want;
  };
  // Columns count from 1. A wrong scalar or repeated key is reported at its last character: the
  // second clientId ends at column 26. A missing field or short array is reported at the closing
  // bracket, as at column 13 for the one-element root. A map in place of a list is reported one
  // character before its brace, 259 rather than 260.
  const Case cases[] = {
      {"auth null is a type error",
       manifest_with_games(
           R"([{"gameId":"g","apiUri":"a","manifestUrl":"m","supportedLanguages":[],"auth":null}])"),
       "invalid type: null, expected struct GameAuthOverride at line 1 column 340"},
      {"missing supportedLanguages",
       "{\"clientId\":\"quillmere\",\"auth\":" + std::string(kAuth) +
           ",\"games\":[\n{\"gameId\":\"g\",\"apiUri\":\"a\",\"manifestUrl\":\"m\"}]}",
       "missing field `supportedLanguages` at line 2 column 45"},
      {"clientId twice", R"({"clientId":"a","clientId":"b"})",
       "duplicate field `clientId` at line 1 column 26"},
      {"games as an object", manifest_with_games("{}"),
       "invalid type: map, expected a sequence at line 1 column 259"},
      {"text field given a number", R"({"clientId":5})",
       "invalid type: integer `5`, expected a string at line 1 column 13"},
      {"second value after the document", manifest_with_games("[]") + " {}",
       "trailing characters at line 1 column 264"},
      {"root array too short", R"(["quillmere"])",
       "invalid length 1, expected struct CompanyManifest with 3 elements at line 1 column 13"},
      {"game array too short", manifest_with_games(R"([["g","a","m"]])"),
       "invalid length 3, expected struct GameConfig with 5 elements at line 1 column 273"},
      {"auth0 array too short", R"(["quillmere",["auth0",["d"]],[]])",
       "invalid length 1, expected struct Auth0Defaults with 5 elements at line 1 column 27"},
      {"root array too long", R"(["quillmere",)" + std::string(kAuth) + ",[],1]",
       "trailing characters at line 1 column 237"},
      {"root of another type", "\"quillmere\"",
       "invalid type: string \"quillmere\", expected struct CompanyManifest at line 1 column 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = deserialize_company_manifest(c.text);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error(), c.want);
  }
}

// Line breaks count as whitespace here; a second value in the same place is refused, as the error
// table shows.
TEST(CompanyManifest, TrailingWhitespaceIsAccepted) {
  auto m = deserialize_company_manifest(manifest_with_games("[]") + " \t\r\n\r\n");
  EXPECT_TRUE(m.ok()) << m.error();
}

}  // namespace
}  // namespace quill::manifest

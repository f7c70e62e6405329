/*
 * Tests the rules behind an Auth0 session with no provider or network. The first tests are tables
 * for plain functions: cleaning a display name, accepting token text, granting entitlements and
 * judging freshness, with rows placed at the limits. The rest exercise the registry, which keeps
 * sessions, pending sign-ins and signed-out marks by key. That state is shared by the whole
 * process, so its fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include "auth0/jwt_verify.h"
#include "auth0/session.h"
#include "auth0/session_refresh.h"
#include "auth0/texts.h"
#include "auth0/token_endpoint.h"

namespace quill::auth0 {
namespace {

TEST(Auth0DisplayName, Rule) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  // The limit is 64 UTF-16 units, and this character takes two. After 62 letters it just fits (62
  // + 2 = 64); after 63 it would make 65, so it is dropped whole and never split.
  const std::string big = "\U0001F600";
  // Tags vanish without leaving a space, runs of white space become one space, and invisible or
  // control characters are dropped. Trimming also follows the cut: 63 letters, a space and "b" are
  // cut to 64 units, and then the trailing space goes. A name with nothing left gives no value
  // rather than an empty string.
  const Case cases[] = {
      {"Ada <b>the</b> Bold", "Ada the Bold"},
      {"Ada<i>x</i>Bold", "AdaxBold"},
      {"  Ada \t\n  Lovelace  ", "Ada Lovelace"},
      {"Ada\u200B\u00ADLove", "AdaLove"},
      {"Ada\u0085Love", "Ada Love"},  // U+0085 counts as white space
      {"a\x01" "b", "ab"},
      {"Ada <unclosed rest", "Ada"},
      {"<b></b>\u200B  ", std::nullopt},
      {std::string(70, 'a'), std::string(64, 'a')},
      {std::string(63, 'a') + big, std::string(63, 'a')},
      {std::string(62, 'a') + big, std::string(62, 'a') + big},
      {std::string(63, 'a') + " b", std::string(63, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(display_name(c.in), c.want);
  }
}

TEST(Auth0TokenText, IdAndRefreshRules) {
  struct Case {
    std::string token;
    bool id_ok;
    bool refresh_ok;
  };
  // An ID token needs exactly three non-empty parts between dots; a refresh token may have any
  // shape. Both refuse empty text, spaces, control characters and non-ASCII characters. The
  // longest accepted text is 16,384 bytes: "a.b." plus 16,380 letters passes, one more letter
  // fails.
  const Case cases[] = {
      {"a.b.c", true, true},
      {"a.b", false, true},
      {"a..c", false, true},
      {".b.c", false, true},
      {"a.b.", false, true},
      {"a.b.c.d", false, true},
      {"a.b c.d", false, false},
      {"a.b\u00A0.c", false, false},
      {"a.b\x7F.c", false, false},
      {"", false, false},
      {"a.b." + std::string(16'380, 'c'), true, true},
      {"a.b." + std::string(16'381, 'c'), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 20));
    EXPECT_EQ(is_valid_id_token_text(c.token), c.id_ok);
    EXPECT_EQ(is_valid_refresh_token_text(c.token), c.refresh_ok);
  }
}

TEST(Auth0Entitlements, Gate) {
  using J = nlohmann::json;
  struct Case {
    std::optional<J> ents;
    bool grant, dev, card;
  };
  // The two kinds of flag have opposite defaults. grantAccess holds whenever the product's entry
  // is an object, unless the flag is exactly false, so even the string "no" grants it. dev_access
  // and cardUpload need exactly true, so 1 is not enough.
  const Case cases[] = {
      {J::parse(R"({"quillmereVarnholtPublic":{}})"), true, false, false},
      {J::parse(R"({"quillmereVarnholtPublic":{"grantAccess":false}})"), false, false, false},
      {J::parse(R"({"quillmereVarnholtPublic":{"grantAccess":"no"}})"), true, false, false},
      {J::parse(R"({"quillmereVarnholtPublic":{"dev_access":1,"cardUpload":true}})"), true, false, true},
      {J::parse(R"({"quillmereVarnholtPublic":{"dev_access":true}})"), true, true, false},
      {std::nullopt, false, false, false},
      {J::parse(R"([1])"), false, false, false},
      {J::parse(R"({"other":{}})"), false, false, false},
      {J::parse(R"({"quillmereVarnholtPublic":true})"), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ents ? c.ents->dump() : "absent");
    EXPECT_EQ(entitlement_granted(c.ents, "grantAccess"), c.grant);
    EXPECT_EQ(entitlement_granted(c.ents, "dev_access"), c.dev);
    EXPECT_EQ(entitlement_granted(c.ents, "cardUpload"), c.card);
  }
}

TEST(Auth0Freshness, SixtySecondMargin) {
  Auth0Session s;
  s.summary.expires_at = 1'000 + 61;
  EXPECT_TRUE(is_fresh(s, 1'000));
  s.summary.expires_at = 1'000 + 60;
  EXPECT_FALSE(is_fresh(s, 1'000));
  // A plain sum would wrap: UINT64_MAX - 10 plus 60 gives 49, and the session would look fresh.
  // Held at the maximum, the sum equals the expiry, which is not later than it, so the session is
  // stale.
  s.summary.expires_at = UINT64_MAX;
  EXPECT_FALSE(is_fresh(s, UINT64_MAX - 10));  // the sum saturates
}

class Auth0Registry : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_auth0_state(); }
  void TearDown() override { testing::reset_auth0_state(); }
};

TEST_F(Auth0Registry, RecordBuildsTheSummaryInDeclaredOrder) {
  Auth0Config cfg;
  cfg.entitlement_claim = "https://q.example/ents";
  TokenResponse tokens;
  tokens.id_token = "h.p.s";
  IdTokenClaims claims;
  claims.sub = "auth0|1";
  claims.exp = 1700000000;
  // An empty email is still a value and appears in the summary; only a missing one is left out.
  claims.email = "";
  // This nickname is empty once its tags are removed, so the name falls through to the username.
  claims.nickname = "<b></b>";
  claims.username = "ada";
  // The keys are given out of order on purpose: nlohmann::json sorts object keys, so "a" comes
  // before "z" and "b" before "y" in the output.
  claims.other_claims["https://q.example/ents"] = nlohmann::json::parse(R"({"z":1,"a":{"y":2,"b":3}})");
  auto s = record_auth0_session("quillmere-prod", cfg, tokens, claims);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(serialize_auth0_session(s->summary),
            R"({"subject":"auth0|1","email":"","name":"ada","expiresAt":1700000000,)"
            R"("entitlements":{"a":{"b":3,"y":2},"z":1},"persistence":"persistent"})");
  EXPECT_TRUE(find_auth0_session("quillmere-prod", cfg));
  Auth0Config other = cfg;
  other.client_id = "x";
  // A session is found only with the settings it was recorded under, so a changed client id hides
  // it.
  EXPECT_FALSE(find_auth0_session("quillmere-prod", other));

  claims.email.reset();
  claims.username.reset();
  // With no claim name configured, the entitlements are not looked up, although the claim is still
  // present.
  cfg.entitlement_claim.reset();
  auto bare = record_auth0_session("quillmere-prod", cfg, tokens, claims);
  ASSERT_TRUE(bare);
  EXPECT_EQ(serialize_auth0_session(bare->summary),
            R"({"subject":"auth0|1","expiresAt":1700000000,"persistence":"persistent"})");
}

TEST_F(Auth0Registry, RecordRefusesMalformedIdTokens) {
  IdTokenClaims claims;
  // In turn: no token, two parts, a space inside, and one byte over the length limit.
  for (std::optional<std::string> bad :
       {std::optional<std::string>(), std::optional<std::string>("a.b"),
        std::optional<std::string>("a. b.c"), std::optional<std::string>("a.b." + std::string(16'381, 'c'))}) {
    TokenResponse tokens;
    tokens.id_token = bad;
    auto r = record_auth0_session("quillmere-prod", {}, tokens, claims);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texts::kInvalidIdToken);
  }
  // A refused token must not leave a half-made session behind.
  EXPECT_FALSE(any_auth0_session("quillmere-prod"));
}

TEST_F(Auth0Registry, PendingSignIns) {
  auto first = begin_pending_login("k");
  auto second = begin_pending_login("k");
  EXPECT_TRUE(first.cancel->load());  // replaced
  EXPECT_FALSE(second.cancel->load());
  EXPECT_NE(first.attempt_id, second.attempt_id);
  // The id is held as raw bytes: the high four bits of byte 6 give the version (0x4f >> 4 is 4),
  // and the top two bits of byte 8 the variant (0xb2 >> 6 is 2).
  EXPECT_EQ(second.attempt_id[6] >> 4, 4);  // version 4
  EXPECT_EQ(second.attempt_id[8] >> 6, 2);  // RFC 4122 variant
  // An attempt that was replaced can't claim the entry, and trying doesn't remove it, as the newer
  // attempt takes it below.
  EXPECT_FALSE(take_pending_login("k", first.attempt_id));
  finish_pending_login("k", first.attempt_id);  // older attempt: the newer entry stays
  EXPECT_TRUE(take_pending_login("k", second.attempt_id));
  EXPECT_FALSE(take_pending_login("k", second.attempt_id));  // taken once

  auto third = begin_pending_login("k");
  cancel_pending_login("k");
  EXPECT_TRUE(third.cancel->load());
  // Cancelling raises the flag and also removes the entry, so a callback arriving afterwards has
  // nothing to take.
  EXPECT_FALSE(take_pending_login("k", third.attempt_id));
  cancel_pending_login("k");  // nothing under way: no effect
}

// The mark stands alone: it can be set and cleared with no session recorded for the key.
TEST_F(Auth0Registry, SignedOutMarks) {
  EXPECT_FALSE(is_signed_out("k"));
  mark_signed_out("k");
  EXPECT_TRUE(is_signed_out("k"));
  clear_signed_out("k");
  EXPECT_FALSE(is_signed_out("k"));
}

}  // namespace
}  // namespace quill::auth0

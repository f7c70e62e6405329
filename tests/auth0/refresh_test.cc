/*
 * Checks when a stored refresh token yields a new session and when it is given up. Two pieces of
 * state matter: the session in memory and the credential file on disk. sign_in() plants both
 * without a browser; the tests then age, remove or damage one of them, or make the provider
 * misbehave, and look at what is left. A refused grant or an unusable credential file means no
 * session and a deleted file, while a server error is reported and leaves both in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "auth/stored_tokens.h"
#include "auth0/commands.h"
#include "auth0/credential_store.h"
#include "auth0/id_token.h"
#include "auth0/jwt_verify.h"
#include "auth0/login.h"
#include "auth0/session_refresh.h"
#include "auth0/texts.h"
#include "auth0/token_endpoint.h"
#include "fixture.h"
#include "util/base/manual_clock.h"

namespace quill::auth0 {
namespace {

using Fault = fakes::FakeIdp::Fault;

class Auth0Refresh : public test::Auth0Test {
 protected:
  const std::string key_ = "quillmere-prod";

  // ASSERT macros work only in functions returning void, so a failure here is recorded with
  // EXPECT.
  ResolvedAuth0Config resolved() {
    auto r = resolve_for_key(key_, config());
    EXPECT_TRUE(r) << r.error();
    return *r;
  }

  // A signed-in state as a sign-in leaves it: the stored refresh token and a session that
  // expires `expires_in` seconds from now.
  std::string sign_in(std::int64_t expires_in) {
    // Issued by the fake provider itself, so that it will accept the token in a later refresh.
    auto rt = idp_.issue_refresh_token();
    EXPECT_TRUE(write_durable_credential(key_, resolved().config, rt));
    // A test that overrides the clock must do so before calling this, so that the expiry and the
    // later freshness check use the same time.
    const std::uint64_t exp = unix_time_now() + static_cast<std::uint64_t>(expires_in);
    TokenResponse tokens;
    tokens.id_token = idp_.mint({{"sub", "auth0|player-1"}, {"exp", exp}});
    // The claims are handed over separately from the token, so subject and expiry are repeated
    // here to match what was minted.
    IdTokenClaims claims;
    claims.sub = "auth0|player-1";
    claims.exp = exp;
    // Without this entitlement the gate would refuse grantAccess, and id_token_for_game would
    // return nothing even for a fresh session.
    claims.other_claims[idp_.options().entitlement_claim] =
        nlohmann::json::parse(R"({"quillmereVarnholtPublic":{"grantAccess":true}})");
    EXPECT_TRUE(record_auth0_session(key_, resolved().config, tokens, claims));
    // Returned so that a test can tell this token from a refreshed one.
    return *tokens.id_token;
  }

  bool credential_exists() { return std::filesystem::exists(credential_file_path(key_)); }
};

TEST_F(Auth0Refresh, FreshSessionIsUsedAsIsAndOneAtTheMarginIsRefreshed) {
  auto clk = std::make_shared<ManualClock>();
  ClockOverride use(clk);
  // A session is fresh while more than 60 seconds remain, so 61 is the smallest lifetime that is
  // used as it is.
  const std::string first = sign_in(61);
  EXPECT_EQ(id_token_for_game("quillmere-prod", "grantAccess"), first);
  EXPECT_EQ(idp_.token_requests(), 0);

  clk->advance(std::chrono::seconds(1));  // now expires exactly 60 s ahead
  auto token = id_token_for_game("quillmere-dev", "grantAccess");
  ASSERT_TRUE(token);
  EXPECT_NE(*token, first);
  EXPECT_EQ(idp_.refresh_requests(), 1);
  // The refresh token was rotated and the new one stored.
  auto read = read_durable_credential(key_);
  ASSERT_EQ(read.outcome, CredentialRead::Outcome::found);
  // Exactly one token is live and it is the stored one: the old token is spent, and a file still
  // holding it would make the next refresh fail.
  EXPECT_EQ(idp_.live_refresh_tokens(), std::vector<std::string>{read.credential->refresh_token});
  // The entitlement gate still applies to the refreshed token.
  EXPECT_FALSE(id_token_for_game("quillmere-dev", "dev_access"));
}

TEST_F(Auth0Refresh, TwoThreadsAskingAtOnceSendOneRefresh) {
  // Ten seconds is inside the 60-second margin, so both threads find a session that needs a
  // refresh.
  sign_in(10);
  std::optional<std::string> a, b;
  std::thread t1([&] { a = id_token_for_game("quillmere-prod", "grantAccess"); });
  std::thread t2([&] { b = id_token_for_game("quillmere-internal", "grantAccess"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // The later caller has to take over the result of the earlier one. Since a refresh replaces the
  // refresh token, a second request could present one that is already spent.
  EXPECT_EQ(idp_.refresh_requests(), 1);
}

TEST_F(Auth0Refresh, NothingWithoutASessionInMemory) {
  sign_in(3600);
  remove_auth0_session(key_);  // as after a restart: only the credential is left
  // Asking for a token never falls back to the credential file: with no session in memory it
  // returns nothing and sends no request.
  EXPECT_FALSE(id_token_for_game("quillmere-prod", "grantAccess"));
  EXPECT_EQ(idp_.token_requests(), 0);
  // The session command does read the credential, refreshes with it and puts a session back in
  // memory, so the token request below succeeds.
  auto summary = auth_get_auth0_session({}, "quillmere-dev", config());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_NE(summary->find("\"subject\":\"auth0|player-1\""), std::string::npos);
  EXPECT_TRUE(id_token_for_game("quillmere-prod", "grantAccess"));
}

TEST_F(Auth0Refresh, RefusedRefreshForgetsTheKeyWithoutError) {
  sign_in(10);
  idp_.set_fault(Fault::invalid_grant);
  auto r = refresh_durable_session(key_, resolved());
  ASSERT_TRUE(r) << r.error();
  // A refused grant is a normal answer, "no session", and not an error; both the session and the
  // file are gone.
  EXPECT_FALSE(*r);
  EXPECT_FALSE(any_auth0_session(key_));
  EXPECT_FALSE(credential_exists());
  // The key is not marked as signed out, so the next login won't be forced to show the provider's
  // form.
  EXPECT_FALSE(is_signed_out(key_));
}

TEST_F(Auth0Refresh, AnswersWithoutOrWithAnEmptyRefreshToken) {
  sign_in(10);
  const std::string stored = read_durable_credential(key_).credential->refresh_token;
  idp_.set_fault(Fault::no_refresh_token);
  auto kept = refresh_durable_session(key_, resolved());
  ASSERT_TRUE(kept && *kept) << (kept ? "" : kept.error());
  // An answer that leaves out the refresh token means the old one stays valid, so it is kept.
  EXPECT_EQ(read_durable_credential(key_).credential->refresh_token, stored);

  remove_auth0_session(key_);
  // An empty refresh token is not treated like a missing one: there is nothing usable to save, so
  // the refresh fails and the credential is deleted.
  idp_.set_fault(Fault::empty_refresh_token);
  ::testing::internal::CaptureStderr();
  auto r = refresh_durable_session(key_, resolved());
  const std::string err_out = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "durableSessionUnavailable:Quillmere Pellucine session could not be saved");
  EXPECT_NE(err_out.find("game=quillmere-prod, reason=missing_refresh_token"), std::string::npos);
  // The log line gives the game and a reason, but must not contain the refresh token.
  EXPECT_EQ(err_out.find(stored), std::string::npos);
  EXPECT_FALSE(credential_exists());
}

TEST_F(Auth0Refresh, OtherFailuresKeepEverything) {
  sign_in(10);
  // A server error says nothing about whether the grant is still good, so neither the file nor the
  // session is dropped.
  idp_.set_fault(Fault::token_http_500);
  auto r = refresh_durable_session(key_, resolved());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "durableSessionUnavailable:Auth0 token endpoint returned HTTP 500 Internal Server Error");
  EXPECT_TRUE(credential_exists());
  EXPECT_TRUE(any_auth0_session(key_));

  idp_.set_fault(Fault::no_id_token);
  r = refresh_durable_session(key_, resolved());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kNoFreshIdToken);
  // Here the provider did answer, but without an ID token. The old session goes, while the
  // credential stays for another try.
  EXPECT_FALSE(any_auth0_session(key_));
  EXPECT_TRUE(credential_exists());
}

TEST_F(Auth0Refresh, CredentialOfOtherSettingsIsDeleted) {
  sign_in(10);
  remove_auth0_session(key_);
  Auth0Config other = resolved().config;
  // The same scopes in another order already count as different settings.
  std::swap(other.scopes[0], other.scopes[1]);
  ASSERT_TRUE(write_durable_credential(key_, other, idp_.issue_refresh_token()));
  auto r = refresh_durable_session(key_, resolved());
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
  EXPECT_FALSE(credential_exists());
  // The mismatch is found locally, so the refresh token is never sent to the provider.
  EXPECT_EQ(idp_.token_requests(), 0);
}

TEST_F(Auth0Refresh, SessionCommandAnswersNullWithoutOrWithABrokenCredential) {
  auto none = auth_get_auth0_session({}, "quillmere-prod", config());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, "null");

  std::filesystem::create_directories(credential_file_path(key_).parent_path());
  std::ofstream(credential_file_path(key_)) << "{broken";
  ::testing::internal::CaptureStderr();
  auto broken = auth_get_auth0_session({}, "quillmere-prod", config());
  // Fetching the captured text also ends the capture, so it can be done only once.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("reason=credential_invalid"), std::string::npos);
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_EQ(*broken, "null");
  // The broken file is removed, so the next check finds no credential instead of failing on it
  // again.
  EXPECT_FALSE(credential_exists());

  // A game outside the product family gets an error, not the "null" that means no session.
  auto foreign = auth_get_auth0_session({}, "other-game", config());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), texts::kNotAvailable);
}

TEST_F(Auth0Refresh, LogoutEndsEverythingForAllThreeProducts) {
  sign_in(3600);
  ASSERT_TRUE(auth::save_stored_token("quillmere-prod", "game-token"));
  EXPECT_TRUE(has_durable_session("quillmere-internal"));
  ASSERT_TRUE(auth_logout_auth0({}, "quillmere-dev"));
  // Logout was called for one product, but session and credential belong to the shared key, so all
  // three must lose them.
  for (const char* g : {"quillmere-prod", "quillmere-dev", "quillmere-internal"}) {
    SCOPED_TRACE(g);
    EXPECT_FALSE(has_durable_session(g));
    EXPECT_FALSE(id_token_for_game(g, "grantAccess"));
    EXPECT_EQ(*auth_get_auth0_session({}, g, config()), "null");
  }
  EXPECT_FALSE(auth::read_stored_token("quillmere-prod"));
  EXPECT_TRUE(is_signed_out(key_));
  auto other = auth_logout_auth0({}, "other-game");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), texts::kNotAvailable);
}

TEST_F(Auth0Refresh, ProductSignOutAndDurableSessionTest) {
  EXPECT_FALSE(has_durable_session("quillmere-prod"));
  sign_in(3600);
  // Deletes just the file, to show that the session in memory counts by itself.
  std::filesystem::remove(credential_file_path(key_));
  EXPECT_TRUE(has_durable_session("quillmere-prod"));  // the session in memory is enough
  EXPECT_FALSE(has_durable_session("other-game"));
  remove_auth0_session(key_);
  EXPECT_FALSE(has_durable_session("quillmere-prod"));
  // The reverse case: no session in memory, and a file whose content could not be parsed. Its
  // existence is enough, because this test does not read it.
  std::ofstream(credential_file_path(key_)) << "not judged";
  EXPECT_TRUE(has_durable_session("quillmere-dev"));

  // A game that is not one of the products must leave the shared key alone.
  clear_product_auth0_session("other-game");
  EXPECT_FALSE(is_signed_out(key_));
  clear_product_auth0_session("quillmere-internal");
  EXPECT_TRUE(is_signed_out(key_));
  EXPECT_FALSE(has_durable_session("quillmere-prod"));
}

}  // namespace
}  // namespace quill::auth0

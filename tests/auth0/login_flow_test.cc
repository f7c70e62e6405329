/*
 * Runs whole sign-ins against the fake provider: the login command hands an authorize URL to the
 * scripted browser, which fetches it and visits the callback, and the tests check the returned
 * summary, the pages, the provider's record of requests and the stored credential. A browser in
 * hold mode stops after noting the URL, which leaves a sign-in waiting to be cancelled, replaced
 * or timed out. The three quillmere game ids share one credential key, so tests start an action
 * under one id and look for its effect under another. The last test needs no provider and checks
 * the authorize URL and its building blocks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "auth/stored_tokens.h"
#include "auth0/commands.h"
#include "auth0/credential_store.h"
#include "auth0/id_token.h"
#include "auth0/login.h"
#include "auth0/texts.h"
#include "fixture.h"
#include "util/base/manual_clock.h"
#include "util/url/url.h"

namespace quill::auth0 {
namespace {

using test::BrowserOpener;
using Fault = fakes::FakeIdp::Fault;

class Auth0Login : public test::Auth0Test {
 protected:
  Result<std::string> login(std::shared_ptr<BrowserOpener> browser,
                            const std::string& game = "quillmere-prod") {
    return auth_login_auth0(app(std::move(browser)), game, config());
  }
  // The login blocks until a callback, a cancel or the deadline, so it gets a thread of its own.
  // The future comes from std::async, so destroying it waits for the login to end; a test that
  // leaves early still has to let the sign-in finish.
  std::future<Result<std::string>> login_async(std::shared_ptr<BrowserOpener> browser) {
    return std::async(std::launch::async, [this, browser] { return login(browser); });
  }
};

TEST_F(Auth0Login, SignsInThroughTheBrowser) {
  // Leftovers of an earlier sign-in, planted so that the checks at the end can show that this
  // login removes them.
  ASSERT_TRUE(auth::save_stored_token("quillmere-prod", "game-token"));
  ASSERT_TRUE(auth::save_stored_email("quillmere-prod", "a@b.test"));
  auto browser = std::make_shared<BrowserOpener>();
  auto r = login(browser, "quillmere-internal");
  ASSERT_TRUE(r) << r.error();
  // rfind at position 0 matches only at the very start, which makes this a prefix check. The
  // expiry comes between this prefix and the entitlements tested next, and is left out because it
  // varies.
  EXPECT_EQ(r->rfind("{\"subject\":\"auth0|player-1\",\"email\":\"player@example.test\",\"name\":\"Player One\",", 0), 0u)
      << *r;
  EXPECT_NE(r->find(R"("entitlements":{"quillmereVarnholtPublic":{"grantAccess":true}},"persistence":"persistent"})"),
            std::string::npos);

  auto pages = browser->pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].status, 200);
  EXPECT_NE(pages[0].body.find("Welcome back"), std::string::npos);

  // The authorize request: every parameter, PKCE values of the right form, no prompt.
  auto q = idp_.last_authorize();
  EXPECT_EQ(q["scope"], "openid profile email offline_access");
  // With all ports free, the first configured callback URL is the one used.
  EXPECT_EQ(q["redirect_uri"], config().callback_urls[0]);
  EXPECT_EQ(q.count("prompt"), 0u);
  for (const char* k : {"state", "nonce", "code_challenge"}) {
    SCOPED_TRACE(k);
    // 32 bytes are 256 bits, and at 6 bits per character unpadded base64url needs 43 characters.
    // The challenge has that length because it encodes a SHA-256 hash.
    EXPECT_EQ(q[k].size(), 43u);
    EXPECT_EQ(q[k].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_NE(q["state"], q["nonce"]);

  EXPECT_TRUE(std::filesystem::is_regular_file(credential_file_path("quillmere-prod")));
  EXPECT_FALSE(auth::read_stored_token("quillmere-prod"));
  EXPECT_FALSE(auth::read_stored_email("quillmere-prod"));
  EXPECT_TRUE(id_token_for_game("quillmere-prod", "grantAccess"));
  // The session exists for this game too, but its entitlements hold just grantAccess, so the gate
  // refuses dev_access.
  EXPECT_FALSE(id_token_for_game("quillmere-dev", "dev_access"));
  // The one request is the code exchange; the fresh ID token was handed out above without a
  // refresh.
  EXPECT_EQ(idp_.token_requests(), 1);
}

TEST_F(Auth0Login, AfterLogoutTheProviderIsAskedForItsSignInForm) {
  ASSERT_TRUE(login(std::make_shared<BrowserOpener>()));
  // Logout leaves a signed-out mark on the shared key. The next login turns it into prompt=login,
  // even under another game id, and its success clears the mark, so the third login sends no
  // prompt.
  ASSERT_TRUE(auth_logout_auth0({}, "quillmere-prod"));
  ASSERT_TRUE(login(std::make_shared<BrowserOpener>(), "quillmere-dev"));
  EXPECT_EQ(idp_.last_authorize()["prompt"], "login");
  ASSERT_TRUE(login(std::make_shared<BrowserOpener>()));
  EXPECT_EQ(idp_.last_authorize().count("prompt"), 0u);
}

TEST_F(Auth0Login, ProviderErrorEndsTheSignIn) {
  idp_.set_fault(Fault::deny_authorize);
  auto browser = std::make_shared<BrowserOpener>();
  auto r = login(browser);
  ASSERT_FALSE(r);
  // The message combines the provider's error code with its description.
  EXPECT_EQ(r.error(), "Auth0 login failed (access_denied): User cancelled");
  ASSERT_EQ(browser->pages().size(), 1u);
  EXPECT_EQ(browser->pages()[0].status, 400);
  EXPECT_FALSE(std::filesystem::exists(credential_file_path("quillmere-prod")));
}

TEST_F(Auth0Login, WrongStateAndStrayRequestsAreIgnored) {
  auto browser = std::make_shared<BrowserOpener>();
  // The forged requests carry a code and an error, the two things that would end a sign-in if the
  // state were not compared first. The real redirect comes last, so the login can succeed only if
  // the three before it left it waiting.
  browser->visits = [](const std::string& location) {
    auto u = *url::Url::parse(location);
    std::string base = u.origin() + u.pathname();
    return std::vector<std::string>{u.origin() + "/favicon.ico", base + "?state=forged&code=evil",
                                    base + "?state=forged&error=access_denied", location};
  };
  auto r = login(browser);
  ASSERT_TRUE(r) << r.error();
  auto pages = browser->pages();
  // One thread makes the visits in turn, so the pages are in the order of the list: unknown path,
  // two forged states, then the real callback.
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].status, 404);
  EXPECT_EQ(pages[1].status, 400);
  EXPECT_EQ(pages[2].status, 400);
  EXPECT_EQ(pages[3].status, 200);
}

TEST_F(Auth0Login, CancelStopsAWaitingSignIn) {
  auto browser = std::make_shared<BrowserOpener>(BrowserOpener::Mode::hold);
  auto pending = login_async(browser);
  // Once the browser has been asked, the sign-in is registered. A cancel sent earlier could find
  // nothing to cancel, and the login would go on waiting.
  browser->opened_signal().wait();
  ASSERT_TRUE(auth_cancel_auth0_login("quillmere-dev"));  // same key as prod
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kCancelled);
  // The port is free again and nothing is pending.
  ASSERT_TRUE(login(std::make_shared<BrowserOpener>()));

  EXPECT_TRUE(auth_cancel_auth0_login("quillmere-prod"));  // nothing under way
  // An unknown game is an error, unlike a known game with nothing to cancel.
  auto bad = auth_cancel_auth0_login("nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), texts::kNotAvailable);
}

TEST_F(Auth0Login, SecondSignInCancelsTheFirst) {
  auto first_browser = std::make_shared<BrowserOpener>(BrowserOpener::Mode::hold);
  auto first = login_async(first_browser);
  // The first sign-in must be pending and hold its port before the second starts; otherwise the
  // two could swap roles.
  first_browser->opened_signal().wait();
  auto second_browser = std::make_shared<BrowserOpener>();
  auto second = login(second_browser);
  ASSERT_TRUE(second) << second.error();
  auto r = first.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kCancelled);
  // The second one had to take the next configured port.
  EXPECT_EQ(idp_.last_authorize()["redirect_uri"], config().callback_urls[1]);
}

// The page checks the session while the player is still in the browser; whatever that check
// finds in the store, the sign-in goes on and stores the new credential.
TEST_F(Auth0Login, SessionCheckDuringASignInLeavesItAlone) {
  const std::string key = "quillmere-prod";
  struct Case {
    const char* store;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"no credential", [] {}},
      {"a broken credential",
       [&] {
         // Nothing has been saved at this point, so the directory may not exist yet, and ofstream
         // doesn't create one.
         std::filesystem::create_directories(credential_file_path(key).parent_path());
         std::ofstream(credential_file_path(key)) << "{broken";
       }},
      {"a refresh token the provider refuses",
       [&] { ASSERT_TRUE(write_durable_credential(key, resolve_for_key(key, config())->config, "revoked")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    // The previous round ended with a session in memory and a stored credential; either would let
    // the check below find a session instead of the case being prepared.
    testing::reset_auth0_state();
    std::filesystem::remove(credential_file_path(key));
    c.prepare();
    std::promise<void> checked;
    std::shared_future<void> check_done = checked.get_future().share();
    auto browser = std::make_shared<BrowserOpener>();
    // The lambda holds its own copy of the shared future, as it runs on the browser's thread. It
    // keeps the callback back until the session check is over.
    browser->visits = [check_done](const std::string& location) {
      check_done.wait();  // the password is still being typed
      return std::vector<std::string>{location};
    };
    auto pending = login_async(browser);
    browser->opened_signal().wait();
    ::testing::internal::CaptureStderr();
    // Asked under the dev id while the sign-in runs under prod, so both work on the same key.
    auto none = auth_get_auth0_session({}, "quillmere-dev", config());
    ::testing::internal::GetCapturedStderr();
    // Releases the browser. This has to come before pending.get(), which would otherwise wait for
    // a callback that is being held back.
    checked.set_value();
    EXPECT_TRUE(none && *none == "null") << (none ? *none : none.error());
    auto r = pending.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_durable_credential(key).outcome, CredentialRead::Outcome::found);
  }
}

TEST_F(Auth0Login, TimesOutAtTheDeadline) {
  auto clk = std::make_shared<ManualClock>();
  ClockOverride use(clk);
  // Hold mode fetches nothing and nobody cancels, so the deadline is the only way out of this
  // login.
  auto r = login(std::make_shared<BrowserOpener>(BrowserOpener::Mode::hold));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kTimedOut);
}

TEST_F(Auth0Login, BrowserThatCannotOpenFreesThePort) {
  auto r = login(std::make_shared<BrowserOpener>(BrowserOpener::Mode::fail));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not open the system browser: no browser in this test");
  // The first port is bindable again at once.
  auto again = reserve_callback_port(resolve_for_key("quillmere-prod", config())->callback_urls);
  ASSERT_TRUE(again) << again.error();
  // Reservation moves on to the next URL when a port is taken, so getting the first one back shows
  // that the failed login released it.
  EXPECT_EQ(again->redirect_uri, config().callback_urls[0]);
}

TEST_F(Auth0Login, AllPortsTakenAndMissingIdToken) {
  auto urls = resolve_for_key("quillmere-prod", config())->callback_urls;
  std::vector<CallbackReservation> held;
  // Each URL is passed in a list of its own, so a reservation can't move on to another port.
  // Keeping the results in `held` keeps all the ports bound.
  for (std::size_t i = 0; i < urls.size(); ++i) held.push_back(std::move(reserve_callback_port({urls[i]}).value()));
  auto r = login(std::make_shared<BrowserOpener>());
  ASSERT_FALSE(r);
  // Only the start is compared: the message begins with the first port and its system error, and
  // what follows is left open.
  EXPECT_EQ(r.error().rfind("Could not reserve an Auth0 callback port (" + std::to_string(*urls[0].port_number()) +
                                ": Address already in use",
                            0),
            0u)
      << r.error();
  // Gives the ports back, so that the next login gets as far as the token answer.
  held.clear();

  idp_.set_fault(Fault::no_id_token);
  r = login(std::make_shared<BrowserOpener>());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kNoIdToken);
  EXPECT_FALSE(std::filesystem::exists(credential_file_path("quillmere-prod")));
}

TEST_F(Auth0Login, SettingsAreCheckedBeforeAnythingStarts) {
  auto browser = std::make_shared<BrowserOpener>();
  Auth0Config c = config();
  c.client_id = "someone-else";
  auto r = auth_login_auth0(app(browser), "quillmere-prod", c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kConfigMismatch);
  // The mismatch is found before the browser is asked to open anything.
  EXPECT_TRUE(browser->opened().empty());
}

TEST(Auth0AuthorizeUrl, ParametersInOrder) {
  Auth0Config c;
  c.domain = "t.example.test";
  c.client_id = "cid";
  c.scopes = {"openid", "profile", "email"};
  c.entitlement_claim = "x";
  auto r = resolve_auth0_config(c);
  ASSERT_TRUE(r);
  // The whole string is compared, so the parameter order counts. Scopes are joined by spaces,
  // which are encoded as plus signs, and the final argument adds prompt=login.
  EXPECT_EQ(build_authorize_url(*r, "http://127.0.0.1:42819/oauth2/callback", "st", "no", "ch", true),
            "https://t.example.test/authorize?response_type=code&client_id=cid&redirect_uri="
            "http%3A%2F%2F127.0.0.1%3A42819%2Foauth2%2Fcallback&scope=openid+profile+email&state=st&"
            "nonce=no&code_challenge=ch&code_challenge_method=S256&prompt=login");
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = random_url_safe_token(32), b = random_url_safe_token(32);
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  // 18 bytes are 144 bits, exactly 24 characters of 6 bits.
  EXPECT_EQ(random_url_safe_token(18).size(), 24u);
}

}  // namespace
}  // namespace quill::auth0

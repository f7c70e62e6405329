// Signing in and out, the Basic value and the lock.
#include <gmock/gmock.h>

#include "admin/commands.h"
#include "fixture.h"

namespace quill::admin {
namespace {

using ::testing::StartsWith;

// Each user of the credentials has to report exactly this text once the poisoned flag is set.
const std::string kPoisoned = "Lock error: poisoned lock: another task failed inside";

// The value is "Basic " and the Base64 form of e-mail, colon and password. Two empty texts leave
// just ":", which gives "Og==". "a:b" and "c" give the five bytes "a:b:c", hence "YTpiOmM=" with
// one padding sign.
TEST(AdminBasicAuthorization, JoinsBothTextsUnchanged) {
  struct Case {
    const char* email;
    const char* password;
    const char* want;
  };
  const Case cases[] = {
      {"", "", "Basic Og=="},
      {"a:b", "c", "Basic YTpiOmM="},  // a ':' inside stays where it is
      {" a ", "", "Basic IGEgOg=="},   // nothing trimmed
      {"\xc3\xa9", "", "Basic w6k6"},  // UTF-8 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(admin_basic_authorization(c.email, c.password), c.want);
  }
}

TEST_F(AdminTest, LoginSucceedsOnEvery2xxWhateverTheBody) {
  struct Case {
    int status;
    std::string body;
    bool signed_in;
  };
  const Case cases[] = {
      {200, "", true}, {200, "not json", true}, {204, "", true}, {299, "{}", true},
      {300, "", false}, {401, "", false},        {403, "no", false}, {500, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Fresh credentials for each row, so a pair left by an earlier success cannot hide a failed
    // login.
    AdminCredentials state;
    // Login checks a pair by requesting the invites list and judges by the status alone, which is
    // why an empty or non-JSON body does no harm.
    answer("GET", "/admin/fluxmoren/invites", c.status, c.body);
    Status st = admin_login(state, api(), kEmail, kPassword);
    EXPECT_EQ(st.ok(), c.signed_in);
    if (!st) {
      // Refusals and server errors such as 500 share this one text. Only a request that gets no
      // usable answer is reported as a network error.
      EXPECT_EQ(st.error(), "invalidAdminCredentials");
    }
    EXPECT_EQ(state.pair.has_value(), c.signed_in);
  }
}

TEST_F(AdminTest, LoginChecksTheGivenPairAndStoresItUnchanged) {
  answer("GET", "/admin/fluxmoren/invites", 200, "");
  // An earlier pair is already stored, so the header check below shows that the request carries
  // the new pair and not the old one.
  state_.pair = AdminPair{"old@quill.test", "old", ""};
  ASSERT_TRUE(admin_login(state_, api() + "///", kEmail, kPassword).ok());
  ASSERT_EQ(server_.request_count(), 1u);
  const auto got = server_.requests()[0];
  EXPECT_EQ(got.method, "GET");
  // The three slashes after the address are dropped before the path is added.
  EXPECT_EQ(got.target, "/admin/fluxmoren/invites");
  EXPECT_EQ(got.header("Authorization"), admin_basic_authorization(kEmail, kPassword));
  EXPECT_EQ(got.body, "");
  ASSERT_TRUE(state_.pair);
  EXPECT_EQ(state_.pair->email, kEmail);
  EXPECT_EQ(state_.pair->password, kPassword);
  EXPECT_EQ(admin_is_authed(state_).value(), true);
}

TEST_F(AdminTest, FailedLoginKeepsTheEarlierPair) {
  answer("GET", "/admin/fluxmoren/invites", 200, "");
  sign_in();
  // Wrong password: the server answers 401.
  EXPECT_EQ(admin_login(state_, api(), kEmail, "wrong").error(), "invalidAdminCredentials");
  // No server at all.
  server_.stop();
  // Uses a different e-mail, so storing the pair before the check had passed would show in the
  // comparisons below.
  Status st = admin_login(state_, api(), "other@quill.test", "pw");
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error(), StartsWith("Network error: "));
  ASSERT_TRUE(state_.pair);
  EXPECT_EQ(state_.pair->email, kEmail);
  EXPECT_EQ(state_.pair->password, kPassword);
  EXPECT_TRUE(admin_is_authed(state_).value());
}

TEST_F(AdminTest, LogoutForgetsThePairAndCommandsThenSendNothing) {
  sign_in();
  ASSERT_TRUE(admin_logout(state_).ok());
  EXPECT_FALSE(admin_is_authed(state_).value());
  EXPECT_TRUE(admin_logout(state_).ok());  // signed out already: still null
  EXPECT_EQ(admin_list_invites(state_, api(), "g", true).error(), "adminNotAuthed");
  EXPECT_EQ(admin_promote_user(state_, api(), "a@b").error(), "adminNotAuthed");
  // Neither sign_in() nor logout contacts the server, so the count stays at zero for the whole
  // test.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AdminTest, PoisonedLockRefusesEveryUserAndKeepsThePair) {
  answer("GET", "/admin/fluxmoren/invites", 200, "");
  sign_in();
  // Set by hand to stand for a task that failed while holding the lock.
  state_.poisoned = true;
  EXPECT_EQ(admin_logout(state_).error(), kPoisoned);
  EXPECT_EQ(admin_is_authed(state_).error(), kPoisoned);
  EXPECT_EQ(read_admin_credentials(state_, api()).error(), kPoisoned);
  EXPECT_EQ(admin_get_entitlements(state_, api(), "a@b").error(), kPoisoned);
  // The check itself succeeds; only storing fails.
  EXPECT_EQ(admin_login(state_, api(), kEmail, kPassword).error(), kPoisoned);
  // The one request is the login's check, which runs before the lock is needed for storing. The
  // entitlement command reads the pair first and so fails without sending.
  EXPECT_EQ(server_.request_count(), 1u);
  // Reads the field directly, since the normal ways in are refused by now. The pair is kept, not
  // cleared.
  ASSERT_TRUE(state_.pair);
  EXPECT_EQ(state_.pair->email, kEmail);
}

TEST_F(AdminTest, ReadCredentialsHandsOutCopies) {
  EXPECT_EQ(read_admin_credentials(state_, api()).error(), "adminNotAuthed");
  sign_in();
  auto copy = read_admin_credentials(state_, api());
  ASSERT_TRUE(copy.ok());
  // Logging out between the read and the comparisons shows that the result does not refer to the
  // stored pair. A caller can go on using its copy while another one signs out.
  ASSERT_TRUE(admin_logout(state_).ok());
  EXPECT_EQ(copy->email, kEmail);
  EXPECT_EQ(copy->password, kPassword);
}

TEST_F(AdminTest, UnusableAddressesSendNothing) {
  sign_in();
  // The ftp address carries the port of the running server, so a connection made in spite of the
  // scheme could show up in the request count.
  for (std::string uri : {std::string(""), std::string("///"), std::string("file:///etc"),
                          std::string("ftp://127.0.0.1:") + std::to_string(server_.port())}) {
    SCOPED_TRACE(uri);
    Status login = admin_login(state_, uri, kEmail, kPassword);
    ASSERT_FALSE(login.ok());
    EXPECT_THAT(login.error(), StartsWith("Network error: "));
    // No pair was ever proven there.
    EXPECT_EQ(admin_list_invites(state_, uri, "g", false).error(), "adminNotAuthed");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AdminTest, TheSignInGoesOnlyToTheServerThatAcceptedIt) {
  answer("GET", "/admin/fluxmoren/invites", 200, "[]");
  fakes::LoopbackServer other;
  // Answers any path with a valid empty list, so a misdirected command would succeed and be
  // counted instead of failing for some other reason.
  other.on_unmatched([](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  ASSERT_TRUE(admin_login(state_, api() + "/", kEmail, kPassword).ok());
  const std::string port = std::to_string(server_.port());
  struct Case {
    std::string uri;
    bool sent;
  };
  // Trailing slashes and the letter case of the scheme do not matter. A different base path,
  // scheme or port does, and so does the name localhost, although it normally means the same
  // machine as 127.0.0.1.
  const Case cases[] = {
      {api(), true},
      {api() + "///", true},
      {"HTTP://127.0.0.1:" + port, true},  // the same address, written otherwise
      {other.origin(), false},
      {api() + "/api", false},
      {"https://127.0.0.1:" + port, false},
      {"http://localhost:" + port, false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto before = server_.request_count();
    auto r = admin_list_invites(state_, c.uri, "g", false);
    if (c.sent) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(server_.request_count(), before + 1);
    } else {
      EXPECT_EQ(r.error(), "adminNotAuthed");
      EXPECT_EQ(server_.request_count(), before);
    }
  }
  EXPECT_EQ(other.request_count(), 0u);
  // Being refused for a foreign address leaves the sign-in for the right one untouched.
  EXPECT_TRUE(admin_is_authed(state_).value());

  // A sign-in against the other server moves the pair there.
  ASSERT_TRUE(admin_login(state_, other.origin(), kEmail, kPassword).ok());
  EXPECT_TRUE(admin_list_invites(state_, other.origin(), "g", false).ok());
  // Only one pair is held at a time, so the first server now needs a new sign-in.
  EXPECT_EQ(admin_list_invites(state_, api(), "g", false).error(), "adminNotAuthed");
}

}  // namespace
}  // namespace quill::admin

// The admin request every console command sends: address, query, body and answer handling.
#include <gmock/gmock.h>

#include <functional>

#include "admin/commands.h"
#include "fixture.h"

namespace quill::admin {
namespace {

using ::testing::StartsWith;

// The answer lacks granted and revoked. kChangeOut shows them as null between gameId and
// entitlements, so the output has the same fields whatever the server omits.
constexpr const char* kChange = R"({"email":"x@y","gameId":"g","entitlements":[]})";
constexpr const char* kChangeOut =
    R"({"email":"x@y","gameId":"g","granted":null,"revoked":null,"entitlements":[]})";

// One row describes a command from the call to the text the page receives. The tests below loop
// over these rows, so a new command added to the table is covered by the success, failure and
// sign-in checks at once.
struct Command {
  const char* name;
  // Takes the credentials and the server address. The command's other arguments are fixed inside
  // each row's lambda.
  std::function<Result<std::string>(AdminCredentials&, const std::string&)> run;
  const char* method;
  const char* target;     // path and query as sent
  const char* want_body;  // the JSON body, "" for none
  const char* answer;     // a valid 2xx body
  const char* result;     // what the page receives for it
  const char* failed;     // failure template prefix
};

const std::vector<Command>& commands() {
  // The rows also carry edge cases. The promote row has a quote, a two-byte letter and a control
  // character: the JSON body escapes the first and the last but keeps the letter's bytes.
  // 4294967295 is the largest 32-bit unsigned count and must not turn negative. Empty texts and a
  // count of 0 are sent as they are. In the answers, unknown fields such as extra are dropped and
  // the order of fields is made uniform.
  static const std::vector<Command> all = {
      {"promote", [](auto& s, auto& u) { return admin_promote_user(s, u, "new\"\xc3\xa9\x01@quill.test"); },
       "POST", "/admin/fluxmoren/admins/promote", "{\"email\":\"new\\\"\xc3\xa9\\u0001@quill.test\"}",
       R"({"alreadyAdmin":false,"role":"admin","email":"e","extra":1})",
       R"({"email":"e","role":"admin","alreadyAdmin":false})", "Promote failed"},
      {"list invites", [](auto& s, auto& u) { return admin_list_invites(s, u, "quillmere-prod", true); },
       "GET", "/admin/fluxmoren/invites?gameId=quillmere-prod&includeUsed=true", "",
       R"([{"code":"C1","usedAt":null}])",
       R"([{"code":"C1","gameId":null,"assignedEmail":null,"createdAt":null,"usedAt":null,"usedByAccountId":null}])",
       "List invites failed"},
      {"create invites", [](auto& s, auto& u) { return admin_create_invites(s, u, "g", 4294967295u); },
       "POST", "/admin/fluxmoren/invites", R"({"count":4294967295,"gameId":"g"})",
       R"({"invites":[],"gameId":"g"})", R"({"gameId":"g","invites":[]})", "Create invites failed"},
      {"create no invites", [](auto& s, auto& u) { return admin_create_invites(s, u, "", 0); },
       "POST", "/admin/fluxmoren/invites", R"({"count":0,"gameId":""})",
       R"({"gameId":"g","invites":["a"]})", R"({"gameId":"g","invites":["a"]})",
       "Create invites failed"},
      {"get entitlements", [](auto& s, auto& u) { return admin_get_entitlements(s, u, "Jo+1@Ex.com"); },
       "GET", "/admin/fluxmoren/entitlements?email=Jo%2B1%40Ex.com", "",
       R"({"email":"other@x","entitlements":["a","a"]})",
       R"({"email":"other@x","entitlements":["a","a"]})", "Get entitlements failed"},
      {"get entitlements, no e-mail", [](auto& s, auto& u) { return admin_get_entitlements(s, u, ""); },
       "GET", "/admin/fluxmoren/entitlements?email=", "", R"({"email":"","entitlements":[]})",
       R"({"email":"","entitlements":[]})", "Get entitlements failed"},
      {"grant", [](auto& s, auto& u) { return admin_grant_entitlement(s, u, "x@y", "g"); }, "POST",
       "/admin/fluxmoren/entitlements/grant", R"({"email":"x@y","gameId":"g"})", kChange, kChangeOut,
       "Grant entitlement failed"},
      {"revoke", [](auto& s, auto& u) { return admin_revoke_entitlement(s, u, "", ""); }, "POST",
       "/admin/fluxmoren/entitlements/revoke", R"({"email":"","gameId":""})", kChange, kChangeOut,
       "Revoke entitlement failed"},
  };
  return all;
}

std::string path_of(const char* target) {
  std::string t(target);
  // Routes are registered without the query. For a target with no '?', find gives npos and substr
  // keeps the whole text.
  return t.substr(0, t.find('?'));
}

TEST_F(AdminTest, EachCommandSendsItsRequestAndWritesItsRecord) {
  // The sign-in uses the base "/api" and the calls use "/api///". Both have to come down to the
  // same base, or the commands would be refused as not signed in.
  sign_in(api() + "/api");
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);
    answer(c.method, "/api" + path_of(c.target), 200, c.answer);
    auto before = server_.request_count();
    auto r = c.run(state_, api() + "/api///");
    // Stops the test on failure, since the next line reads the value of the result.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.result);
    ASSERT_EQ(server_.request_count(), before + 1);
    const auto got = server_.requests().back();
    EXPECT_EQ(got.method, c.method);
    // The base path stays in front and its extra slashes are gone, as in
    // "/api/admin/fluxmoren/invites".
    EXPECT_EQ(got.target, std::string("/api") + c.target);
    EXPECT_EQ(got.body, c.want_body);
    // The first character of want_body is the terminating zero when no body is expected, so the
    // test is false and the header must be missing altogether.
    EXPECT_EQ(got.header("Content-Type"),
              *c.want_body ? std::optional<std::string>("application/json") : std::nullopt);
  }
}

TEST_F(AdminTest, EachCommandFillsItsFailureTemplateAndStaysSignedIn) {
  sign_in();
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);
    answer(c.method, path_of(c.target), 403, "not an admin", "text/plain");
    auto r = c.run(state_, api());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(c.failed) + " (403): not an admin");
    // A 403 to one command says nothing about the stored pair, so it must not sign the user out.
    EXPECT_TRUE(admin_is_authed(state_).value());
  }
}

TEST_F(AdminTest, EachCommandNeedsTheSignInForItsServerBeforeSending) {
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);
    // In this first round no pair is stored at all.
    EXPECT_EQ(c.run(state_, api()).error(), "adminNotAuthed");
  }
  // Now a pair is stored, but for another address. The commands must give the same error as
  // without a sign-in, and must not send the pair to this server.
  sign_in("http://127.0.0.1:1");
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(state_, api()).error(), "adminNotAuthed");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// Letters, digits and "-._~" stay as they are, and every other byte in the table becomes % with
// two upper-case hex digits. The two bytes C3 A9 of one letter therefore give %C3%A9, and a space
// gives %20 rather than a plus sign.
TEST_F(AdminTest, QueryValuesArePercentEncodedByteByByte) {
  struct Case {
    std::string game_id;
    // When false, the parameter is left out of the query instead of being sent as false.
    bool include_used;
    std::string want_query;
  };
  const Case cases[] = {
      {"a b", false, "gameId=a%20b"},
      {"a+b@c", false, "gameId=a%2Bb%40c"},
      {"\xc3\xa9", true, "gameId=%C3%A9&includeUsed=true"},
      {"&/?#%", false, "gameId=%26%2F%3F%23%25"},
      {"AZaz09-._~", false, "gameId=AZaz09-._~"},
      {"", false, "gameId="},
  };
  sign_in();
  answer("GET", "/admin/fluxmoren/invites", 200, "[]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game_id);
    auto r = admin_list_invites(state_, api(), c.game_id, c.include_used);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "[]");
    EXPECT_EQ(server_.requests().back().query, c.want_query);
  }
}

TEST_F(AdminTest, StatusesFrom200To299AreSuccess) {
  struct Case {
    int status;
    bool ok;
  };
  // 299 and 300 sit on either side of the upper limit, and 201 shows that success is not tied to
  // 200 alone.
  const Case cases[] = {{200, true}, {201, true}, {299, true}, {300, false}, {404, false}};
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    answer("GET", "/admin/fluxmoren/entitlements", c.status, R"({"email":"e","entitlements":[]})");
    auto r = admin_get_entitlements(state_, api(), "e");
    EXPECT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      // The body would parse as a valid answer, yet with a failing status it is quoted as plain
      // text and not decoded.
      EXPECT_EQ(r.error(), "Get entitlements failed (" + std::to_string(c.status) +
                               R"(): {"email":"e","entitlements":[]})");
    }
  }
}

TEST_F(AdminTest, A199AnswerIsNeverSuccess) {
  sign_in();
  answer("GET", "/admin/fluxmoren/invites", 199, "[]");
  // Only the failure is required here, not its wording. In HTTP a 1xx status is interim and does
  // not finish a request.
  EXPECT_FALSE(admin_list_invites(state_, api(), "g", false).ok());
  AdminCredentials fresh;
  EXPECT_FALSE(admin_login(fresh, api(), kEmail, kPassword).ok());
  // The login starts from empty credentials, so any pair found here would have come from the 199.
  EXPECT_FALSE(fresh.pair);
}

TEST_F(AdminTest, FailureBodiesAreReadAsText) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    std::string want;
  };
  // The byte E9 is a letter in ISO-8859-1 and becomes C3 A9 in UTF-8. Without the charset the same
  // byte is invalid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. The resulting message is
  // valid UTF-8 either way.
  const Case cases[] = {
      {"plain", "no such account", "text/plain", "Promote failed (500): no such account"},
      {"empty", "", "text/plain", "Promote failed (500): "},
      {"latin-1", "caf\xe9", "text/plain; charset=ISO-8859-1", "Promote failed (500): caf\xc3\xa9"},
      {"bad utf-8", "caf\xe9", "text/plain", "Promote failed (500): caf\xef\xbf\xbd"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("POST", "/admin/fluxmoren/admins/promote", 500, c.body, c.content_type);
    EXPECT_EQ(admin_promote_user(state_, api(), "a@b").error(), c.want);
  }
}

TEST_F(AdminTest, UnreadableBodies) {
  sign_in();
  // A failure whose body breaks off still gives the template, with nothing after the colon.
  answer_broken("POST", "/admin/fluxmoren/admins/promote", 500);
  EXPECT_EQ(admin_promote_user(state_, api(), "a@b").error(), "Promote failed (500): ");
  // A success whose body breaks off is no answer.
  answer_broken("GET", "/admin/fluxmoren/invites", 200);
  // The route's status is 200, but without a complete body there is nothing to decode, so the
  // result is an error and not an empty list.
  EXPECT_THAT(admin_list_invites(state_, api(), "g", false).error(), StartsWith("Invalid response: "));
  // An empty success body is no JSON.
  answer("POST", "/admin/fluxmoren/invites", 204, "");
  EXPECT_THAT(admin_create_invites(state_, api(), "g", 1).error(),
              StartsWith("Invalid response: error decoding response body: EOF while parsing a value"));
}

TEST_F(AdminTest, CredentialsStayOnTheirOriginAcrossRedirects) {
  // A second server on the same host has another port and therefore counts as another origin.
  fakes::LoopbackServer other;
  other.on("GET", "/elsewhere", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  const std::string target = other.url("/elsewhere");
  server_.on("GET", "/admin/fluxmoren/invites",
             [target](const fakes::RecordedRequest&, httplib::Response& res) {
               res.status = 302;
               res.set_header("Location", target);
             });
  sign_in();
  ASSERT_TRUE(admin_list_invites(state_, api(), "g", false).ok());
  // This shows that the redirect was followed. Without it, the missing header checked next would
  // prove nothing.
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_FALSE(other.requests()[0].header("Authorization"));

  // A redirect can never lead to a local file.
  server_.on("GET", "/admin/fluxmoren/invites", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "file:///etc/hostname");
  });
  EXPECT_THAT(admin_list_invites(state_, api(), "g", false).error(), StartsWith("Network error: "));
  // Login reads the same invites route, so the redirect to a file has to fail there as well. It is
  // reported as a network error, not as wrong credentials.
  EXPECT_THAT(admin_login(state_, api(), kEmail, kPassword).error(), StartsWith("Network error: "));
}

}  // namespace
}  // namespace quill::admin

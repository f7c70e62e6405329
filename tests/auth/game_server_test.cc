/*
 * Runs sign-in, sign-up, player lookup and logout against a loopback HTTP server. The tests
 * compare the request that went out, the value or error text that came back, and what the token
 * and email files hold afterwards. Each test keeps a TempCache for its whole body, so stored
 * values come from that test alone. Some register a second handler for the same method and path
 * and rely on it taking over from the first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "auth/game_server.h"
#include "auth/stored_tokens.h"
#include "cache_dir.h"
#include "fakes/loopback_server.h"

namespace quill::auth {
namespace {

using fakes::LoopbackServer;
using fakes::RecordedRequest;

// The content type is the same for every reply, malformed bodies included, so only status and body
// vary between cases.
void reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

TEST(GameServerSignIn, TrailingSlashesAreDroppedAndTokenAndEmailAreStored) {
  testing_support::TempCache cache;
  LoopbackServer server;
  // The body is a JSON string whose escape decodes to a real newline: the call returns space, tok,
  // space, newline, while the file holds just tok.
  server.on("POST", "/auth/createToken",
            [](const RecordedRequest&, httplib::Response& res) { reply(res, 200, "\" tok \\n\""); });
  // Without the trimming, the last suffix would give the target ///auth/createToken.
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(suffix);
    auto got = auth_login(server.origin() + suffix, "p@x.io", "pw", "fluxmoren");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, " tok \n");  // resolved as received, stored trimmed
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.target, "/auth/createToken");
    // Compared as text, so the key order is part of the check.
    EXPECT_EQ(r.body, R"({"email":"p@x.io","password":"pw","gameId":"fluxmoren"})");
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
  }
  EXPECT_EQ(auth_get_token("fluxmoren").value(), "tok");
  EXPECT_EQ(auth_get_email("fluxmoren").value(), "p@x.io");
  EXPECT_TRUE(auth_has_token("fluxmoren"));
}

TEST(GameServerSignIn, SignUpSendsEmailPasswordAndInviteCodeButNoGameId) {
  testing_support::TempCache cache;
  LoopbackServer server;
  server.on("POST", "/auth/createAccount",
            [](const RecordedRequest&, httplib::Response& res) { reply(res, 200, "\"tok-new\""); });
  // The quotes in the password must come out escaped in the JSON body. The game id decides only
  // where the token and email are stored.
  auto got = auth_signup(server.origin() + "/", "p@x.io", "pw \"1\"", "INV-7", "fluxmoren");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "tok-new");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/auth/createAccount");
  EXPECT_EQ(reqs[0].body, R"({"email":"p@x.io","password":"pw \"1\"","inviteCode":"INV-7"})");
  EXPECT_EQ(reqs[0].header("content-type").value_or(""), "application/json");
  EXPECT_EQ(read_stored_token("fluxmoren").value_or(""), "tok-new");  // kept under the game id
  EXPECT_EQ(auth_get_email("fluxmoren").value_or(""), "p@x.io");
}

TEST(GameServerSignIn, FailureCodesTable) {
  testing_support::TempCache cache;
  LoopbackServer server;
  // A JSON string in a failed reply becomes the error code as it stands. Any other body, even
  // valid JSON such as an object, falls back to invalidCredentials for sign-in and signupFailed
  // for sign-up.
  struct Case {
    bool signup;
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {false, 401, "\"noEntitlement\"", "noEntitlement"},
      {false, 400, "not json", "invalidCredentials"},
      {true, 400, "not json", "signupFailed"},
      {true, 409, "\"inviteUsed\"", "inviteUsed"},
      {false, 500, "{\"error\":1}", "invalidCredentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The handler holds c by reference, which works because the call below has its reply before
    // the loop moves on.
    server.on("POST", c.signup ? "/auth/createAccount" : "/auth/createToken",
              [&](const RecordedRequest&, httplib::Response& res) { reply(res, c.status, c.body); });
    auto got = c.signup ? auth_signup(server.origin(), "e", "p", "INV", "g")
                        : auth_login(server.origin(), "e", "p", "g");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
  // The last row is a sign-in, so the newest request is the one with a game id.
  EXPECT_EQ(server.requests().back().body, R"({"email":"e","password":"p","gameId":"g"})");
  EXPECT_FALSE(read_stored_token("g"));
}

TEST(GameServerSignIn, SuccessWithoutAStringSavesNothing) {
  testing_support::TempCache cache;
  // An older token is stored first to show that a 200 with an unusable body neither overwrites nor
  // removes it.
  ASSERT_TRUE(save_stored_token("g", "old"));
  LoopbackServer server;
  server.on("POST", "/auth/createToken",
            [](const RecordedRequest&, httplib::Response& res) { reply(res, 200, "{\"token\":\"x\"}"); });
  auto got = auth_login(server.origin(), "e", "p", "g");
  ASSERT_FALSE(got);
  // rfind with position 0 is a prefix test; the parser's detail after it may vary.
  EXPECT_EQ(got.error().rfind("Invalid response: invalid type: map, expected a string", 0), 0u)
      << got.error();
  EXPECT_EQ(read_stored_token("g").value(), "old");
  EXPECT_FALSE(read_stored_email("g"));
}

TEST(GameServerPlayer, SortedDocumentBearerAndErrors) {
  testing_support::TempCache cache;
  LoopbackServer server;
  EXPECT_EQ(auth_get_player(server.origin(), "g").error(), "notLoggedIn");
  EXPECT_EQ(auth_get_token("g").error(), "notLoggedIn");

  ASSERT_TRUE(save_stored_token("g", "tok"));
  server.on("GET", "/auth/player", [](const RecordedRequest&, httplib::Response& res) {
    reply(res, 200, R"({"z":1,"a":{"y":true,"b":[{"d":1,"c":2}]},"m":2.0})");
  });
  auto got = auth_get_player(server.origin() + "/", "g");
  ASSERT_TRUE(got) << got.error();
  // Keys are sorted at every depth, also in objects inside arrays, and 2.0 keeps its fraction.
  EXPECT_EQ(*got, R"({"a":{"b":[{"c":2,"d":1}],"y":true},"m":2.0,"z":1})");
  EXPECT_EQ(server.requests().back().header("authorization").value_or(""), "Bearer tok");

  server.on("GET", "/auth/player",
            [](const RecordedRequest&, httplib::Response& res) { reply(res, 500, "\"x\""); });
  // Unlike sign-in, the string in the body is not passed on as the error.
  EXPECT_EQ(auth_get_player(server.origin(), "g").error(), "unauthorized");
  server.on("GET", "/auth/player",
            [](const RecordedRequest&, httplib::Response& res) { reply(res, 200, "{oops"); });
  EXPECT_EQ(auth_get_player(server.origin(), "g").error().rfind("Invalid response: ", 0), 0u);

  // The port is noted before the stop, so the last call goes to an address where nothing listens
  // any more.
  int port = server.port();
  server.stop();
  auto down = auth_get_player("http://127.0.0.1:" + std::to_string(port), "g");
  EXPECT_EQ(down.error().rfind("Network error: ", 0), 0u) << down.error();
}

TEST(GameServerLogout, RemovesBothFilesAndSucceedsWhenNothingIsStored) {
  testing_support::TempCache cache;
  EXPECT_TRUE(auth_logout("g"));
  ASSERT_TRUE(save_stored_token("g", "t"));
  ASSERT_TRUE(save_stored_email("g", "e"));
  EXPECT_TRUE(auth_logout("g"));
  EXPECT_FALSE(auth_has_token("g"));
  EXPECT_FALSE(auth_get_email("g"));

  // A blank token file is no sign-in at all.
  ASSERT_TRUE(save_stored_email("g", "e"));
  // Written around save_stored_token, so it is the reading side that has to treat blanks as
  // absent.
  std::ofstream(stored_token_path("g"), std::ios::trunc) << " \t\n";
  EXPECT_EQ(auth_get_token("g").error(), "notLoggedIn");
  EXPECT_FALSE(auth_has_token("g"));
}

}  // namespace
}  // namespace quill::auth

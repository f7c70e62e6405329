/*
 * Checks how answers of the token endpoint become tokens or one error text. The first tests feed
 * hand-built results straight into parse_token_response. The fixture tests send both grants to a
 * loopback HTTPS server and inspect the requests it recorded, and the last test routes the host to
 * a closed port so that no answer comes at all. Host routing is test state outside the objects
 * here, so it is reset after use.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth0/texts_tokens.h"
#include "auth0/token_endpoint.h"
#include "fakes/loopback_server.h"
#include "util/http/testing.h"

namespace quill::auth0 {
namespace {

// declared stands for the announced length and over_limit for a read that passed the size limit.
// Both are set apart from the body, so a case can announce a length it does not carry.
http::SendResult answer(int status, std::string body, std::optional<std::uint64_t> declared = {},
                        bool over_limit = false) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  r.content_length = declared;
  r.over_limit = over_limit;
  return r;
}

// extra is pasted in before the closing brace, so it must begin with a comma. Passing a second
// expires_in this way gives a body with that key twice.
std::string ok_body(std::string_view token_type = "bearer", std::string_view extra = "") {
  return R"({"access_token":"at","token_type":")" + std::string(token_type) +
         R"(","expires_in":86400)" + std::string(extra) + "}";
}

TEST(TokenResponse, AnswersBecomeTokensOrOneText) {
  struct Case {
    std::string name;
    http::SendResult sent;
    std::string want;  // empty: a usable TokenResponse
    // When set, want is only the start of the error, and some detail must follow it.
    bool prefix = false;
  };
  const std::string c70(70, 'c');
  const std::string d300(300, 'd');
  std::string exact = ok_body();
  // Spaces after the closing brace are still valid JSON, so this body parses although it is padded
  // to exactly the limit.
  exact.resize(kTokenResponseLimit, ' ');
  // The wanted texts also fix which finding wins. Size comes first: a 400 that declares one byte
  // too many is reported as too large, not as HTTP 400. An OAuth error comes next and hides the
  // status, as the 500 shows; only without one is the status named. In a code, characters that are
  // not allowed are dropped, so "bad code!" gives "badcode", and a code with nothing left gives
  // "oauth_error". Losing its colons keeps a code from looking like a code with a description.
  Case cases[] = {
      {"oauth error with description",
       answer(400, R"({"error":"invalid_grant","error_description":"Refresh token expired."})"),
       "invalid_grant: Refresh token expired."},
      {"code loses blank and bang", answer(403, R"({"error":"bad code!"})"), "badcode"},
      {"code of no allowed character", answer(400, R"({"error":" !:?"})"), "oauth_error"},
      {"colon cannot forge the code", answer(400, R"({"error":"x:invalid_grant"})"),
       "xinvalid_grant"},
      {"code cut to 64", answer(400, R"({"error":")" + c70 + R"("})"), std::string(64, 'c')},
      {"description of controls only",
       answer(400, R"({"error":"e","error_description":"\u0001\n\u007f\u0085"})"), "e"},
      {"description controls dropped",
       answer(400, R"({"error":"e","error_description":"a\tb\u009fc"})"), "e: abc"},
      {"description cut to 240",
       answer(400, R"({"error":"e","error_description":")" + d300 + R"("})"),
       "e: " + std::string(240, 'd')},
      {"status not shown with oauth body", answer(500, R"({"error":"server_error"})"),
       "server_error"},
      {"html error page", answer(502, "<html>down</html>"),
       "Auth0 token endpoint returned HTTP 502 Bad Gateway"},
      {"json error without error", answer(400, R"({"message":"no"})"),
       "Auth0 token endpoint returned HTTP 400 Bad Request"},
      {"unknown status", answer(599, ""), "Auth0 token endpoint returned HTTP 599 <unknown status code>"},
      {"redirect is an answer", answer(302, ""), "Auth0 token endpoint returned HTTP 302 Found"},
      {"bearer", answer(200, ok_body()), ""},
      {"Bearer", answer(200, ok_body("Bearer")), ""},
      {"BEARER", answer(200, ok_body("BEARER")), ""},
      {"mac", answer(200, ok_body("mac")), "Auth0 returned an incomplete token response"},
      {"blank before bearer", answer(200, ok_body(" bearer")),
       "Auth0 returned an incomplete token response"},
      {"expires_in 0",
       answer(200, R"({"access_token":"at","token_type":"bearer","expires_in":0})"),
       "Auth0 returned an incomplete token response"},
      {"blank access token",
       answer(200, R"({"access_token":" \u3000 ","token_type":"bearer","expires_in":5})"),
       "Auth0 returned an incomplete token response"},
      {"not json", answer(200, "<html>"), "Auth0 returned an invalid token response: ", true},
      {"missing expires_in", answer(200, R"({"access_token":"at","token_type":"bearer"})"),
       "Auth0 returned an invalid token response: ", true},
      {"key twice", answer(200, ok_body("bearer", R"(,"expires_in":5)")),
       "Auth0 returned an invalid token response: ", true},
      {"negative expires_in",
       answer(200, R"({"access_token":"at","token_type":"bearer","expires_in":-1})"),
       "Auth0 returned an invalid token response: ", true},
      {"declared length over the limit", answer(200, "", kTokenResponseLimit + 1, true),
       "Auth0 token response was unexpectedly large"},
      {"declared over the limit on an error", answer(400, "", kTokenResponseLimit + 1),
       "Auth0 token response was unexpectedly large"},
      {"body over the limit", answer(200, std::string(kTokenResponseLimit + 1, ' '), {}, true),
       "Auth0 token response was unexpectedly large"},
      {"body of exactly the limit", answer(200, exact, kTokenResponseLimit), ""},
      {"body broke off", http::Failure{http::FailureKind::Timeout, "operation timed out", 200},
       "Could not read Auth0 token response: operation timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 200 can fail in two ways. It is "invalid" when the JSON does not decode into the expected
    // shape, as with expires_in -1 or a missing key, and "incomplete" when it decodes but a value
    // cannot be used, as with expires_in 0 or a blank access token.
    auto got = parse_token_response(c.sent);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->access_token, "at");
    } else {
      ASSERT_FALSE(got.ok());
      if (c.prefix) {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(got.error().rfind(c.want, 0), 0u) << got.error();
        EXPECT_GT(got.error().size(), c.want.size());
      } else {
        EXPECT_EQ(got.error(), c.want);
      }
    }
  }
}

// A null refresh_token counts as absent, and the extra scope member is ignored rather than
// refused.
TEST(TokenResponse, OptionalTokensAreKeptOrLeftUnset) {
  auto bare = parse_token_response(answer(200, ok_body("bearer", R"(,"refresh_token":null)")));
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_FALSE(bare->refresh_token);
  EXPECT_FALSE(bare->id_token);
  auto full = parse_token_response(
      answer(200, ok_body("bearer", R"(,"refresh_token":"rt","id_token":"it","scope":"x")")));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->refresh_token, "rt");
  EXPECT_EQ(full->id_token, "it");
  EXPECT_EQ(full->expires_in, 86400u);
}

// The zeroed address asks for port 0, so the kernel picks a free one, and getsockname reads it
// back. The socket never listens and is closed again, which leaves nothing to accept a connection
// there. The port is returned in host byte order.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class TokenGrant : public ::testing::Test {
 protected:
  // The endpoint URLs name a host that must lead to server_, so the route has to exist before a
  // test sends anything.
  void SetUp() override { server_.route("auth.quillmere.test"); }
  // Without the reset, a later test could inherit a route to a server that is already gone.
  void TearDown() override { http::testing::reset(); }

  Auth0Endpoints endpoints_{"client-1", "https://auth.quillmere.test/",
                            "https://auth.quillmere.test/oauth/token",
                            "https://auth.quillmere.test/.well-known/jwks.json"};
  fakes::LoopbackServer server_{fakes::LoopbackServer::Options{.https = true}};
};

TEST_F(TokenGrant, BothGrantsPostTheirFieldsInOrderAndNothingElse) {
  // The id_token is no real JWT: a grant succeeds without looking inside it.
  server_.on("POST", "/oauth/token", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(R"({"access_token":"at","token_type":"Bearer","expires_in":60,"id_token":"x"})",
                    "application/json");
  });
  // The code holds a slash and a space to exercise form encoding, where they become %2F and +. In
  // the refresh token below, the plus becomes %2B, since a bare one would be read back as a space.
  auto code = exchange_auth0_code(endpoints_, "c/1 2", "verifier-9",
                                  "http://127.0.0.1:42819/oauth2/callback");
  ASSERT_TRUE(code.ok()) << code.error();
  auto refreshed = refresh_auth0_tokens(endpoints_, "rt+1");
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();

  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body,
            "grant_type=authorization_code&client_id=client-1&code=c%2F1+2&code_verifier=verifier-9"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A42819%2Foauth2%2Fcallback");
  EXPECT_EQ(reqs[1].body, "grant_type=refresh_token&client_id=client-1&refresh_token=rt%2B1");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
    // The client names itself by client_id in the body, so no Authorization header may appear.
    EXPECT_FALSE(r.header("authorization"));
  }
}

TEST_F(TokenGrant, RedirectsAreNotFollowedAndLargeBodiesRefused) {
  server_.on("POST", "/oauth/token", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.status = 302;
    // The target is on the same host, so following it would bring a second request to this server
    // and break the count of one.
    res.set_header("Location", "https://auth.quillmere.test/elsewhere");
  });
  auto moved = refresh_auth0_tokens(endpoints_, "rt");
  // On an unexpected success the empty text makes the comparison fail, without asking a successful
  // result for its error.
  EXPECT_EQ(moved.ok() ? "" : moved.error(), "Auth0 token endpoint returned HTTP 302 Found");
  EXPECT_EQ(server_.request_count(), 1u);

  server_.on("POST", "/oauth/token", [](const fakes::RecordedRequest&, httplib::Response& res) {
    // This handler takes over from the redirect above. The status is an error on purpose: the size
    // limit holds for error answers too.
    res.status = 400;
    res.set_content(std::string(kTokenResponseLimit + 1, ' '), "application/json");
  });
  auto large = refresh_auth0_tokens(endpoints_, "rt");
  EXPECT_EQ(large.ok() ? "" : large.error(), "Auth0 token response was unexpectedly large");
}

TEST(TokenGrantTransport, NoAnswerNamesTheGrant) {
  http::testing::route_host("auth.quillmere.test", 443, "127.0.0.1", closed_port());
  Auth0Endpoints e{"client-1", "https://auth.quillmere.test/",
                   "https://auth.quillmere.test/oauth/token", ""};
  auto code = exchange_auth0_code(e, "c", "v", "http://127.0.0.1:1/oauth2/callback");
  auto refresh = refresh_auth0_tokens(e, "secret-refresh");
  // The route is removed before the first ASSERT, because a failing ASSERT leaves the test at once
  // and would skip a later reset.
  http::testing::reset();
  ASSERT_FALSE(code.ok());
  ASSERT_FALSE(refresh.ok());
  EXPECT_EQ(code.error().rfind("Could not exchange the Auth0 authorization code: ", 0), 0u);
  EXPECT_EQ(refresh.error().rfind("Could not refresh the Auth0 session: ", 0), 0u);
  // The error text may be shown or logged, so the refresh token must not appear in it.
  EXPECT_EQ(refresh.error().find("secret-refresh"), std::string::npos);
}

}  // namespace
}  // namespace quill::auth0

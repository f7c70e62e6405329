/*
 * Checks when a fetched key set is reused, when it is fetched again and how bad answers are
 * reported. The evidence is the fixture's request count: a verification that succeeds and leaves
 * it unchanged was served from the cache. The order of calls within a test matters, because each
 * expected count builds on the requests before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "auth0/jwt_verify.h"
#include "idp_fixture.h"

namespace quill::auth0 {
namespace {

using nlohmann::json;
using test::jwks_of;
using test::signer_a;
using test::signer_b;

class JwksCache : public test::IdpFixture {
 protected:
  // Mints a fresh token per call, so moving the clock ages the cached keys without also expiring
  // the token.
  Status verify(const test::TestSigner& s) {
    auto got = verify_id_token(endpoints_, s.mint(claims()), std::nullopt);
    if (!got) return err(got.error());
    return {};
  }
  // Verifies and reports the number of key-set requests made so far.
  std::size_t verified_after(const test::TestSigner& s) {
    Status st = verify(s);
    EXPECT_TRUE(st.ok()) << st.error();
    return key_requests();
  }
};

TEST_F(JwksCache, ReusedForAnHourThenReadAgain) {
  EXPECT_EQ(verified_after(signer_a()), 1u);
  EXPECT_EQ(verified_after(signer_a()), 1u);
  // At 3599 s the entry still serves; one second later, at 3600 s, it is too old.
  clock_->advance(std::chrono::seconds(3599));
  EXPECT_EQ(verified_after(signer_a()), 1u);
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(verified_after(signer_a()), 2u);
}

TEST_F(JwksCache, EntryStoredInTheFutureIsNotUsed) {
  EXPECT_EQ(verified_after(signer_a()), 1u);
  // The entry's age is now -5 s, which makes it unusable instead of very fresh.
  clock_->advance(-std::chrono::seconds(5));
  EXPECT_EQ(verified_after(signer_a()), 2u);
}

TEST_F(JwksCache, UnknownKidReadsTheSetAgain) {
  EXPECT_EQ(verified_after(signer_a()), 1u);
  serve_keys(jwks_of({&signer_a(), &signer_b()}));  // the provider rotated in key-b
  EXPECT_EQ(verified_after(signer_b()), 2u);
  EXPECT_EQ(verified_after(signer_a()), 2u);  // the new set replaced the old one

  json h = {{"alg", "RS256"}, {"kid", "key-z"}};
  // key-z is never in the set, so each attempt costs one more request: a missing key is not
  // remembered.
  for (std::size_t want : {3u, 4u}) {
    auto got = verify_id_token(endpoints_, signer_a().sign(h, claims()), std::nullopt);
    EXPECT_EQ(got.ok() ? "" : got.error(), "Auth0 signing key was not found");
    EXPECT_EQ(key_requests(), want);
  }
}

TEST_F(JwksCache, FailedReadKeepsTheOlderEntry) {
  EXPECT_EQ(verified_after(signer_a()), 1u);
  serve_keys("{}", 500);
  // key-b is not cached, so this forces a fetch, which answers 500. The last check stays at two
  // requests because the entry with key-a survived.
  Status st = verify(signer_b());
  EXPECT_EQ(st.ok() ? "" : st.error(),
            "Auth0 signing-key endpoint returned HTTP 500 Internal Server Error");
  EXPECT_EQ(key_requests(), 2u);
  EXPECT_EQ(verified_after(signer_a()), 2u);
}

TEST_F(JwksCache, KeySetAnswers) {
  std::string exact = jwks_of({&signer_a()});
  exact.resize(kSigningKeyResponseLimit, ' ');
  json no_modulus = signer_a().jwk();
  no_modulus.erase("n");
  json ec = signer_a().jwk();
  ec["kty"] = "EC";
  // The key of signer_b under the name key-a. Listed first, it is the one picked, and the right
  // key behind it is not tried, so the signature fails.
  json b_as_a = signer_b().jwk();
  b_as_a["kid"] = "key-a";
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string want;  // empty: verified
    bool prefix = false;
  };
  const Case cases[] = {
      {"redirect not followed", "", 302, "Auth0 signing-key endpoint returned HTTP 302 Found"},
      {"not a key set", R"({"keys":{}})", 200, "Auth0 returned invalid signing keys: ", true},
      {"not json", "<html>", 200, "Auth0 returned invalid signing keys: ", true},
      {"exactly 1 MiB", exact, 200, ""},
      {"1 MiB and a byte", exact + " ", 200, "Auth0 signing-key response was unexpectedly large"},
      {"key without modulus", json{{"keys", {no_modulus}}}.dump(), 200,
       "Auth0 signing key is invalid: ", true},
      {"key of another type", json{{"keys", {ec}}}.dump(), 200,
       "Auth0 ID token validation failed: ", true},
      {"first key of the kid wins", json{{"keys", {b_as_a, signer_a().jwk()}}}.dump(),
       200, "Auth0 ID token validation failed: the signature is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an earlier good answer would be reused and the case's own body never fetched.
    testing::clear_jwks_cache();
    serve_keys(c.body, c.status);
    Status st = verify(signer_a());
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << st.error();
    } else if (c.prefix) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().rfind(c.want, 0), 0u) << st.error();
    } else {
      EXPECT_EQ(st.ok() ? "" : st.error(), c.want);
    }
  }
}

}  // namespace
}  // namespace quill::auth0

/*
 * Checks which ID tokens are accepted, the error given for those refused, and the claims that come
 * back. Most tokens start from a good header and payload, are altered in one respect, signed, and
 * verified against the key set that the shared fixture serves. The size limit and the subject
 * rules are tested without signing, since they are decided before or apart from the signature.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "auth0/jwt_verify.h"
#include "idp_fixture.h"

namespace quill::auth0 {
namespace {

using nlohmann::json;
using test::signer_a;
using test::signer_b;

class IdToken : public test::IdpFixture {};

// Rows vary one thing each. An edit made through change happens before signing, so the signature
// still covers it and another check has to refuse it; mangle damages the finished token
// afterwards.
TEST_F(IdToken, VerificationTable) {
  const std::uint64_t t = now();
  struct Case {
    std::string name;
    std::function<void(json& header, json& payload)> change;
    std::string want;  // empty: verified
    bool prefix = false;
    // nullopt stands for a refresh, where the nonce claim is not compared.
    std::optional<std::string> nonce = "nonce-1";
    std::function<std::string(const std::string&)> mangle = nullptr;
  };
  const std::string failed = "Auth0 ID token validation failed: ";
  const std::string header = "Could not read Auth0 ID token header: ";
  auto set = [](const char* k, json v) { return [=](json&, json& p) { p[k] = v; }; };
  auto head = [](const char* k, json v) { return [=](json& h, json&) { h[k] = v; }; };
  auto drop = [](const char* k) { return [=](json&, json& p) { p.erase(k); }; };
  // The time leeway is 60 s and inclusive: iat or nbf at t + 60 passes and t + 61 fails, exp at t
  // - 60 passes and t - 61 fails. An audience list passes with our client alone but not with a
  // second entry beside it. Algorithm none already fails while the header is read, whereas HS256
  // and PS256 get as far as the RS256 check.
  Case cases[] = {
      {"valid", nullptr, ""},
      {"alg none is no JWS algorithm", head("alg", "none"), header, true},
      {"alg HS256", head("alg", "HS256"), "Auth0 ID token must use RS256"},
      {"alg PS256", head("alg", "PS256"), "Auth0 ID token must use RS256"},
      {"kid empty", head("kid", ""), "Auth0 ID token is missing its signing-key ID"},
      {"kid absent", [](json& h, json&) { h.erase("kid"); },
       "Auth0 ID token is missing its signing-key ID"},
      {"kid unknown", head("kid", "key-z"), "Auth0 signing key was not found"},
      {"other issuer", set("iss", "https://other.example/"), failed, true},
      {"issuer without its slash", set("iss", "https://auth.quillmere.test"), failed, true},
      {"audience as a list of one", set("aud", json::array({"client-1"})), ""},
      {"audience list with another", set("aud", json::array({"client-1", "api"})),
       "Auth0 ID token audience did not match"},
      {"audience of another client", set("aud", "client-2"), failed, true},
      {"audience a number", set("aud", 5), failed, true},
      {"azp ours", set("azp", "client-1"), ""},
      {"azp another client", set("azp", "client-2"),
       "Auth0 ID token authorized party did not match"},
      {"iat at the leeway", set("iat", t + 60), ""},
      {"iat past the leeway", set("iat", t + 61), "Auth0 ID token was issued in the future"},
      {"exp at the leeway", set("exp", t - 60), ""},
      {"exp past the leeway", set("exp", t - 61), failed, true},
      {"nbf at the leeway", set("nbf", t + 60), ""},
      {"nbf past the leeway", set("nbf", t + 61), failed, true},
      {"exp as text", set("exp", std::to_string(t + 100)), failed, true},
      {"iat fractional", set("iat", 1.5), failed, true},
      {"iat missing", drop("iat"), failed, true},
      {"sub missing", drop("sub"), failed, true},
      {"nonce missing at sign-in", drop("nonce"), "Auth0 ID token nonce did not match"},
      {"nonce different", set("nonce", "nonce-2"), "Auth0 ID token nonce did not match"},
      {"nonce not looked at after refresh", drop("nonce"), "", false, std::nullopt},
      {"sub with a leading blank", set("sub", " auth0|x"),
       "Auth0 ID token subject was empty or not trimmed"},
      {"sub empty", set("sub", ""), "Auth0 ID token subject was empty or not trimmed"},
      {"sub of 255 bytes", set("sub", std::string(255, 's')), ""},
      {"sub of 256 bytes", set("sub", std::string(256, 's')),
       "Auth0 ID token subject was unexpectedly long"},
      {"sub with a tab", set("sub", "a\tb"), "Auth0 ID token subject contained a control character"},
      {"sub with U+0085", set("sub", "a\u0085b"),
       "Auth0 ID token subject contained a control character"},
      {"payload changed after signing", nullptr, failed, true, "nonce-1",
       [](const std::string& tok) {
         // Swaps the sixth payload character for another base64url letter: 'A' becomes 'B' and
         // anything else becomes 'A'. Header and signature stay as they were.
         auto dot = tok.find('.');
         std::string p = tok.substr(dot + 1, tok.rfind('.') - dot - 1);
         p[5] = p[5] == 'A' ? 'B' : 'A';
         return tok.substr(0, dot + 1) + p + tok.substr(tok.rfind('.'));
       }},
      {"two parts", nullptr, header, true, "nonce-1",
       [](const std::string& tok) { return tok.substr(0, tok.rfind('.')); }},
      {"header as an array", nullptr, header, true, "nonce-1",
       [](const std::string& tok) {
         return test::b64url(R"(["RS256","key-a"])") + tok.substr(tok.find('.'));
       }},
      {"padded header", nullptr, header, true, "nonce-1",
       [](const std::string& tok) { return "e30=" + tok.substr(tok.find('.')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json h = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "key-a"}};
    json p = claims();
    if (c.change) c.change(h, p);
    std::string token = signer_a().sign(h, p);
    if (c.mangle) token = c.mangle(token);
    auto got = verify_id_token(endpoints_, token, c.nonce);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->sub, p["sub"].get<std::string>());
    } else if (c.prefix) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().rfind(c.want, 0), 0u) << got.error();
    } else {
      // An unwanted success appears as the word verified, so it can never match an expected error.
      EXPECT_EQ(got.ok() ? "verified" : got.error(), c.want);
    }
  }
}

TEST_F(IdToken, TokenSignedByAnotherKeyUnderOurKidFails) {
  // The kid leads to the key served for signer_a, but the signature was made by signer_b. Key
  // lookup therefore succeeds and the signature check has to refuse the token.
  std::string forged = signer_b().sign({{"alg", "RS256"}, {"kid", "key-a"}}, claims());
  auto got = verify_id_token(endpoints_, forged, "nonce-1");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Auth0 ID token validation failed: the signature is invalid");
}

TEST_F(IdToken, ClaimsComeBackWithOtherMembersKept) {
  json p = claims();
  p["email"] = "p@example.com";
  p["picture"] = "https://cdn.example/p.png";
  auto got = verify_id_token(endpoints_, signer_a().mint(p), "nonce-1");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->iss, "https://auth.quillmere.test/");
  EXPECT_EQ(audience_list(got->aud), std::vector<std::string>{"client-1"});
  EXPECT_EQ(got->email, "p@example.com");
  EXPECT_EQ(got->nonce, "nonce-1");
  EXPECT_FALSE(got->nbf);
  // The email, the picture and the standard claims do not count as other claims, so just the
  // entitlement claim is left over.
  ASSERT_EQ(got->other_claims.size(), 1u);
  EXPECT_EQ(got->other_claims.at("https://quillmere.example/entitlements"),
            p["https://quillmere.example/entitlements"]);
}

TEST_F(IdToken, SizeLimitComesFirstAndUsesNoNetwork) {
  // Without a dot this is no token, so the header error shows that the size itself was accepted at
  // the limit. One byte more changes the error to the one about size.
  auto at_limit = verify_id_token(endpoints_, std::string(kIdTokenMaxBytes, 'a'), std::nullopt);
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error().rfind("Could not read Auth0 ID token header: ", 0), 0u);
  auto over = verify_id_token(endpoints_, std::string(kIdTokenMaxBytes + 1, 'a'), std::nullopt);
  EXPECT_EQ(over.ok() ? "" : over.error(), "Auth0 ID token was unexpectedly large");
  // No requests at all means that neither input got as far as fetching a key.
  EXPECT_EQ(key_requests(), 0u);
}

// The limit counts bytes: 254 letters plus one two-byte letter make 255 characters but 256 bytes,
// which is too long. Trimming covers Unicode blanks such as the em space, not only ASCII ones.
TEST(IdTokenSubject, Rules) {
  struct Case {
    std::string sub;
    std::string want;
  };
  const Case cases[] = {
      {"auth0|abc", ""},
      {"caf\xC3\xA9", ""},
      {"x\xE2\x80\x83", "Auth0 ID token subject was empty or not trimmed"},  // em space
      {"\xC2\xA0x", "Auth0 ID token subject was empty or not trimmed"},
      {"a\x7F", "Auth0 ID token subject contained a control character"},
      {std::string(254, 'a') + "\xC3\xA9", "Auth0 ID token subject was unexpectedly long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub);
    Status st = check_id_token_subject(c.sub);
    EXPECT_EQ(st.ok() ? "" : st.error(), c.want);
  }
}

}  // namespace
}  // namespace quill::auth0

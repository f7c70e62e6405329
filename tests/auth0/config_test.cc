/*
 * Checks how Auth0 settings are read, normalised and compared with a product's own. Game ids map
 * to a session key, resolve_auth0_config turns raw fields into a clean config with parsed URLs,
 * and resolve_for_key accepts the result only if it equals the settings for that key. Most tests
 * take a valid config, change one field and expect either the resolved value or an exact error
 * text, so a failure points to one rule.
 */
#include <gtest/gtest.h>

#include "auth0/config.h"
#include "auth0/texts.h"
#include "fixture.h"

namespace quill::auth0 {
namespace {

TEST(Auth0SessionKey, ProductsShareOneKeyAndOthersFail) {
  struct Case {
    std::string game_id;
    std::string want;  // key, or the error text
    bool ok;
  };
  // The shape is checked before the list of products: 128 letters pass the shape and fail as not
  // available, 129 fail as an invalid id. Upper case is a valid shape but matches no product.
  const Case cases[] = {
      {"quillmere-prod", "quillmere-prod", true},
      {"quillmere-dev", "quillmere-prod", true},
      {"quillmere-internal", "quillmere-prod", true},
      {"QUILLMERE-PROD", std::string(texts::kNotAvailable), false},
      {"other_game-1", std::string(texts::kNotAvailable), false},
      {"quillmere prod", std::string(texts::kInvalidGameId), false},
      {"", std::string(texts::kInvalidGameId), false},
      {std::string(129, 'a'), std::string(texts::kInvalidGameId), false},
      {std::string(128, 'a'), std::string(texts::kNotAvailable), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game_id);
    auto k = auth0_session_key(c.game_id);
    // Asserted first, so the next line never reads a value from a failed result or an error from a
    // good one.
    ASSERT_EQ(k.ok(), c.ok);
    EXPECT_EQ(c.ok ? *k : k.error(), c.want);
  }
}

// Scopes and callback URLs stay empty, which makes resolve_auth0_config fill in its defaults.
Auth0Config base() {
  Auth0Config c;
  c.domain = "tenant.example.test";
  c.client_id = "client";
  c.entitlement_claim = "https://quillmere.example/entitlements";
  return c;
}

TEST(Auth0Resolve, DomainForms) {
  struct Case {
    std::string domain;
    std::string want;  // host, or the error text
  };
  const std::string shape(texts::kDomainShape);
  // Letter case, outer blanks, trailing slashes, an https scheme and its default port 443 all
  // reduce to the same host. Anything else beside the host is a shape error, while a space inside
  // it fails earlier, as text that is no URL.
  const Case cases[] = {
      {"https://Tenant.Example.TEST//", "tenant.example.test"},
      {"tenant.example.test/", "tenant.example.test"},
      {"  tenant.example.test  ", "tenant.example.test"},
      {"https://tenant.example.test:443", "tenant.example.test"},
      {"http://tenant.example.test", shape},
      {"tenant.example.test/path", shape},
      {"user@tenant.example.test", shape},
      {"tenant.example.test:8443", shape},
      {"tenant.example.test?x=1", shape},
      {"tenant.example.test#f", shape},
      {"https://a b", std::string(texts::kDomainNotUrl)},
      {"ten ant", std::string(texts::kDomainNotUrl)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    Auth0Config cfg = base();
    cfg.domain = c.domain;
    auto r = resolve_auth0_config(cfg);
    EXPECT_EQ(r ? r->config.domain : r.error(), c.want);
  }
}

TEST(Auth0Resolve, EndpointsFollowTheTenant) {
  auto r = resolve_auth0_config(base());
  ASSERT_TRUE(r) << r.error();
  // The issuer keeps its trailing slash, as in the iss claim of Auth0 tokens, which is compared as
  // exact text.
  EXPECT_EQ(r->issuer(), "https://tenant.example.test/");
  EXPECT_EQ(r->authorize_url.href(), "https://tenant.example.test/authorize");
  EXPECT_EQ(r->token_url.href(), "https://tenant.example.test/oauth/token");
  EXPECT_EQ(r->signing_key_url.href(), "https://tenant.example.test/.well-known/jwks.json");
}

TEST(Auth0Resolve, ClientIdAndClaim) {
  Auth0Config c = base();
  // The field is 259 characters long with its blanks; the limit of 256 applies after trimming.
  c.client_id = "  " + std::string(256, 'x') + "\t";
  auto r = resolve_auth0_config(c);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->config.client_id, std::string(256, 'x'));
  // One id is a character too long. The other is blank only if trimming knows U+3000, the
  // ideographic space, and not just ASCII blanks.
  for (std::string bad : {std::string(257, 'x'), std::string(" \u3000 ")}) {
    c.client_id = bad;
    auto f = resolve_auth0_config(c);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), texts::kClientIdInvalid);
  }
  // Starts afresh because client_id still holds a refused value. A blank claim counts as no claim
  // and is not an error.
  c = base();
  c.entitlement_claim = "   ";
  auto blank = resolve_auth0_config(c);
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->config.entitlement_claim);
}

TEST(Auth0Resolve, Scopes) {
  using V = std::vector<std::string>;
  struct Case {
    V scopes;
    V want;  // empty: fails for want of openid
  };
  // Entries are split at blanks and merged, and a repeated scope keeps its first place. Only an
  // empty list gets the defaults: a list holding one blank yields no scopes and fails. With the
  // vertical tab, openid and x stay one word, so openid is missing.
  const Case cases[] = {
      {{"openid profile", "profile  email"}, {"openid", "profile", "email"}},
      {{}, {"openid", "profile", "email", "offline_access"}},
      {{"\topenid\n", "openid\fx\r"}, {"openid", "x"}},
      {{"openid\vx"}, {}},  // vertical tab does not split
      {{"profile"}, {}},
      {{" "}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.scopes));
    Auth0Config cfg = base();
    cfg.scopes = c.scopes;
    auto r = resolve_auth0_config(cfg);
    // An empty want can mark failure because a resolved list contains at least openid.
    if (c.want.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), texts::kScopesNoOpenid);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->config.scopes, c.want);
    }
  }
}

TEST(Auth0Resolve, CallbackUrls) {
  using V = std::vector<std::string>;
  const std::string p = "http://127.0.0.1:42819/oauth2/callback";
  struct Case {
    V urls;
    V want;
    std::string error;
  };
  // URLs are compared after parsing, so /./ and 127.1 fold into the plain form and count as
  // duplicates. The limit of 16 applies before duplicates go: 16 copies become one entry, 17 are
  // refused. Port 80 is the http default and vanishes in parsing, so that error text shows the URL
  // without a port.
  const Case cases[] = {
      {{},
       {p, "http://127.0.0.1:42820/oauth2/callback", "http://127.0.0.1:42821/oauth2/callback"},
       ""},
      {{"  " + p + " "}, {p}, ""},
      {{p, "http://127.0.0.1:42819/oauth2/./callback"}, {p}, ""},
      {{"http://127.1:42819/oauth2/callback"}, {p}, ""},
      {V(16, p), {p}, ""},
      {V(17, p), {}, std::string(texts::kTooManyCallbacks)},
      {{"http://[oops"}, {}, texts::callback_unparsable("http://[oops")},
      {{"http://localhost:42819/oauth2/callback"}, {},
       texts::callback_shape("http://localhost:42819/oauth2/callback")},
      {{"http://127.0.0.1/oauth2/callback"}, {}, texts::callback_shape("http://127.0.0.1/oauth2/callback")},
      {{"http://127.0.0.1:80/oauth2/callback"}, {}, texts::callback_shape("http://127.0.0.1/oauth2/callback")},
      {{"http://127.0.0.1:0/oauth2/callback"}, {}, texts::callback_shape("http://127.0.0.1:0/oauth2/callback")},
      {{p + "/"}, {}, texts::callback_shape(p + "/")},
      {{p + "?a=1"}, {}, texts::callback_shape(p + "?a=1")},
      {{"https://127.0.0.1:42819/oauth2/callback"}, {},
       texts::callback_shape("https://127.0.0.1:42819/oauth2/callback")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.urls));
    Auth0Config cfg = base();
    cfg.callback_urls = c.urls;
    auto r = resolve_auth0_config(cfg);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->config.callback_urls, c.want);
    // Asserted before the first element is read; both lists must have the same length.
    ASSERT_EQ(r->callback_urls.size(), c.want.size());
    EXPECT_EQ(r->callback_urls[0].href(), c.want[0]);
  }
}

TEST(Auth0ConfigRecord, ReadsObjectAndArrayFormsAndWritesAllKeys) {
  // The array form goes by position, domain and then client id; fields left out take their
  // defaults and are still written, the absent claim as null.
  auto arr = deserialize_auth0_config(nlohmann::json::array({"d.example", "c"}));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_TRUE(arr->scopes.empty());
  EXPECT_FALSE(arr->entitlement_claim);
  EXPECT_EQ(write_auth0_config(*arr),
            R"({"domain":"d.example","clientId":"c","scopes":[],"callbackUrls":[],"entitlementClaim":null})");

  // Key order is free, an unknown key is ignored and a null claim is allowed.
  auto obj = deserialize_auth0_config(
      nlohmann::json::parse(R"({"clientId":"c","domain":"d","extra":1,"entitlementClaim":null})"));
  ASSERT_TRUE(obj) << obj.error();
  EXPECT_EQ(obj->domain, "d");

  std::string reason;
  auto bad = read_auth0_config_arg(nlohmann::json("text"), reason);
  EXPECT_FALSE(bad.has_value());
  EXPECT_NE(reason.find("struct Auth0Config"), std::string::npos) << reason;
  // Cleared so the next check cannot be met by text from the first failure.
  reason.clear();
  EXPECT_FALSE(read_auth0_config_arg(nlohmann::json::parse(R"({"domain":"d"})"), reason).has_value());
  EXPECT_NE(reason.find("clientId"), std::string::npos) << reason;

  auto text = deserialize_auth0_config_text(write_auth0_config(base()));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, base());
}

class Auth0Match : public test::Auth0Test {};

TEST_F(Auth0Match, OnlyTheProductSettingsPass) {
  auto ok = resolve_for_key("quillmere-prod", config());
  ASSERT_TRUE(ok) << ok.error();

  // Each function makes one change to settings that have just passed. The two swaps show that the
  // order of scopes and callback URLs counts, and the blank claim fails because it resolves to
  // none.
  std::vector<std::function<void(Auth0Config&)>> changes = {
      [](Auth0Config& c) { c.client_id = "other"; },
      [](Auth0Config& c) { c.domain = "other.example.test"; },
      [](Auth0Config& c) { std::swap(c.scopes[1], c.scopes[2]); },
      [](Auth0Config& c) { std::swap(c.callback_urls[0], c.callback_urls[1]); },
      [](Auth0Config& c) { c.entitlement_claim = "  "; },
      [](Auth0Config& c) { c.entitlement_claim = "https://other.example/entitlements"; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // A new copy each time keeps one change from hiding the effect of the next.
    Auth0Config c = config();
    changes[i](c);
    auto r = resolve_for_key("quillmere-prod", c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texts::kConfigMismatch);
  }
  // Two texts only: defaults everywhere, and no claim, so no match.
  auto two = deserialize_auth0_config(nlohmann::json::array({config().domain, config().client_id}));
  ASSERT_TRUE(two);
  auto r = resolve_for_key("quillmere-prod", *two);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kConfigMismatch);
}

}  // namespace
}  // namespace quill::auth0

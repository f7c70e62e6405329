/*
 * Checks how a company manifest becomes the table of three products, and how lookups share that
 * table. The load tests take the valid manifest from test_manifest.h, apply one edit, and compare
 * the result or the exact error text. The lookup tests install a manifest through
 * ScopedSecurityConfig and use its counter to show when a load happens: not for an unknown id, and
 * once for the rest, whether it succeeds, fails or is raced by several threads. The last two tests
 * use the manifest built into the program instead.
 */
#include "security/config.h"

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "security/builtin_manifest.h"
#include "security/testing.h"
#include "security/texts.h"
#include "test_manifest.h"

namespace quill::security {
namespace {

using test::Edit;
using test::Manifest;
using test::manifest_text;

// Returns a reference, so edits reach the manifest itself. In the base manifest 0 is production, 1
// is development and 2 is internal.
Manifest& game(Manifest& m, std::size_t i) { return m["games"][i]; }

// Every case starts from a manifest that loads, so the error must come from the edit. Texts are
// compared whole, including the product id where the message carries one.
TEST(SecurityConfigLoad, EachCheckFailsWithItsText) {
  struct Case {
    std::string name;
    Edit edit;
    std::string want;
  };
  const std::string prod_outside = texts::manifest_url_outside("quillmere-prod");
  const std::string dev_outside = texts::manifest_url_outside("quillmere-dev");
  const std::string not_origin(texts::kApiUriNotOrigin);
  const std::string product_set(texts::kProductSet);
  // The inner lambda copies the URL, because it runs later, when this parameter no longer exists.
  auto prod_manifest = [](std::string url) {
    return [url](Manifest& m) { game(m, 0)["manifestUrl"] = url; };
  };
  auto prod_api = [](std::string url) {
    return [url](Manifest& m) { game(m, 0)["apiUri"] = url; };
  };
  // Takes a JSON value, so a braced list of strings becomes an array. The case without languages
  // passes Manifest::array(), since empty braces would make a JSON null.
  auto prod_languages = [](Manifest langs) {
    return [langs](Manifest& m) { game(m, 0)["supportedLanguages"] = langs; };
  };
  // Some rows pin down fine distinctions. An apiUri ending in "/?" is refused although its query
  // is empty, so the delimiter alone counts. A password without a user name is refused like a user
  // name. The path "/launcher/manifest/x/../../quillmere-prod_{lang}.json" resolves to
  // "/launcher/quillmere-prod_{lang}.json", which has left the manifest directory although its
  // text begins with it.
  const Case cases[] = {
      {"client id", [](Manifest& m) { m["clientId"] = "Quillmere"; },
       std::string(texts::kWrongClientOrProvider)},
      {"provider", [](Manifest& m) { m["auth"]["provider"] = "okta"; },
       std::string(texts::kWrongClientOrProvider)},
      {"apiUri not a URL", prod_api("api.quill.test"), std::string(texts::kApiUriInvalid)},
      {"apiUri over http", prod_api("http://api.quill.test"), not_origin},
      {"apiUri with a path", prod_api("https://api.quill.test/v1"), not_origin},
      {"apiUri with a query", prod_api("https://api.quill.test/?a=1"), not_origin},
      {"apiUri with an empty query", prod_api("https://api.quill.test/?"), not_origin},
      {"apiUri with a fragment", prod_api("https://api.quill.test/#top"), not_origin},
      {"apiUri with a user name", prod_api("https://ops@api.quill.test"), not_origin},
      {"apiUri with a password", prod_api("https://:pw@api.quill.test"), not_origin},
      {"manifest URL not a URL", prod_manifest("https://[api/launcher/{lang}"),
       texts::manifest_url_invalid("quillmere-prod")},
      {"manifest URL spells out en",
       prod_manifest("https://api.quill.test/launcher/manifest/quillmere-prod_en.json"),
       prod_outside},
      {"manifest URL holds {lang} twice",
       prod_manifest("https://api.quill.test/launcher/manifest/quillmere-prod_{lang}.json#{lang}"),
       prod_outside},
      {"manifest URL with a query",
       prod_manifest("https://api.quill.test/launcher/manifest/quillmere-prod_{lang}.json?v=1"),
       prod_outside},
      {"manifest URL on another host",
       prod_manifest("https://cdn.quill.test/launcher/manifest/quillmere-prod_{lang}.json"),
       prod_outside},
      {"manifest URL over http",
       prod_manifest("http://api.quill.test/launcher/manifest/quillmere-prod_{lang}.json"),
       prod_outside},
      {"manifest URL with a user name",
       prod_manifest("https://u@api.quill.test/launcher/manifest/quillmere-prod_{lang}.json"),
       prod_outside},
      {"manifest URL of another product",
       prod_manifest("https://api.quill.test/launcher/manifest/quillmere-dev_{lang}.json"),
       prod_outside},
      {"manifest URL under another path",
       prod_manifest("https://api.quill.test/launcher/manifest/x/../../quillmere-prod_{lang}.json"),
       prod_outside},
      {"manifest URL without the origin's port",
       [](Manifest& m) {
         // Development's apiUri has port 8443. Without a port this URL means 443, which is another
         // origin on the same host.
         game(m, 1)["manifestUrl"] =
             "https://dev.quill.test/launcher/manifest/quillmere-dev_{lang}.json";
       },
       dev_outside},
      {"no languages", prod_languages(Manifest::array()),
       texts::invalid_languages("quillmere-prod")},
      {"empty language", prod_languages({"en", ""}), texts::invalid_languages("quillmere-prod")},
      {"underscore in a language", prod_languages({"en_US"}),
       texts::invalid_languages("quillmere-prod")},
      {"slash in a language", prod_languages({"en/../x"}),
       texts::invalid_languages("quillmere-prod")},
      {"prod without auth", [](Manifest& m) { game(m, 0).erase("auth"); },
       texts::must_require("quillmere-prod", "grantAccess")},
      {"dev without auth", [](Manifest& m) { game(m, 1).erase("auth"); },
       texts::must_require("quillmere-dev", "dev_access")},
      {"internal asking for the production entitlement",
       [](Manifest& m) { game(m, 2)["auth"]["requiredEntitlement"] = "grantAccess"; },
       texts::must_require("quillmere-internal", "dev_access")},
      {"entitlement null", [](Manifest& m) { game(m, 0)["auth"]["requiredEntitlement"] = nullptr; },
       texts::must_require("quillmere-prod", "grantAccess")},
      {"internal missing", [](Manifest& m) { m["games"].erase(2); }, product_set},
      {"internal id in another case",
       [](Manifest& m) { game(m, 2)["gameId"] = "Quillmere-Internal"; }, product_set},
      {"dev twice and no internal",
       [](Manifest& m) {
         // Both fields change together, so the record agrees with itself: id, manifest URL and
         // entitlement all fit development. What remains wrong is the set, which has development
         // twice and internal not at all.
         game(m, 2)["gameId"] = "quillmere-dev";
         game(m, 2)["manifestUrl"] = test::manifest_path(test::kInternalApi, "quillmere-dev");
       },
       product_set},
      {"the first failure in document order wins",
       [](Manifest& m) {
         // Two records are broken in different ways. Production comes first in the list, so its
         // language error is reported and development's bad apiUri is not.
         game(m, 0)["supportedLanguages"] = Manifest::array();
         game(m, 1)["apiUri"] = "nonsense";
       },
       texts::invalid_languages("quillmere-prod")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = testing::load_security_config_from(manifest_text(c.edit));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.want);
  }
}

TEST(SecurityConfigLoad, ReaderFailuresCarryTheReadersMessage) {
  struct Case {
    std::string text, want_detail;
  };
  // Reader errors end in a position. The first text is 24 characters long, so the missing field is
  // noticed at its closing brace, column 24. The wanted texts of the last two stop before the line
  // number, which depends on how the manifest is laid out. A null "auth" fails here in the reader,
  // whereas a game with no "auth" at all is read and then refused for its entitlement.
  const Case cases[] = {
      {R"({"clientId":"quillmere"})", "missing field `auth` at line 1 column 24"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {manifest_text() + "\n{}", "trailing characters at line "},
      {manifest_text([](Manifest& m) { game(m, 0)["auth"] = nullptr; }),
       "invalid type: null, expected struct GameAuthOverride at line "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto loaded = testing::load_security_config_from(c.text);
    ASSERT_FALSE(loaded.ok());
    const std::string want = std::string(texts::kConfigInvalid) + c.want_detail;
    // Compares only as much of the message as the case spells out, and prints the whole message on
    // failure.
    EXPECT_EQ(loaded.error().substr(0, want.size()), want) << loaded.error();
  }
}

// Spellings that must load although they differ from the plain form. The expected value is the
// normalised apiUri of production, which is record 0 in every one of these variants.
TEST(SecurityConfigLoad, AcceptedVariants) {
  struct Case {
    std::string name;
    Edit edit;
    std::string prod_api_href;
  };
  const Case cases[] = {
      {"as given", {}, "https://api.quill.test/"},
      {"an extra game with a broken apiUri is not vetted",
       [](Manifest& m) {
         // Nothing in this entry would pass the checks, and it must not matter: the id is not one
         // of the three products, so the load succeeds and the entry is left out of the table.
         m["games"].push_back({{"gameId", "side-project"},
                               {"apiUri", "not a url"},
                               {"manifestUrl", "x"},
                               {"supportedLanguages", Manifest::array()}});
       },
       "https://api.quill.test/"},
      {"apiUri with a trailing slash",
       [](Manifest& m) { game(m, 0)["apiUri"] = "https://api.quill.test/"; },
       "https://api.quill.test/"},
      {"apiUri with the default port spelled out",
       [](Manifest& m) { game(m, 0)["apiUri"] = "https://api.quill.test:443"; },
       "https://api.quill.test/"},
      {"apiUri in upper case", [](Manifest& m) { game(m, 0)["apiUri"] = "HTTPS://API.Quill.Test"; },
       "https://api.quill.test/"},
      {"manifest host in another case",
       [](Manifest& m) {
         // The apiUri stays in lower case, so this passes only if the two origins are compared
         // after normalising.
         game(m, 0)["manifestUrl"] =
             "https://API.QUILL.TEST/launcher/manifest/quillmere-prod_{lang}.json";
       },
       "https://api.quill.test/"},
      {"manifest URL with the default port spelled out",
       [](Manifest& m) {
         game(m, 0)["manifestUrl"] =
             "https://api.quill.test:443/launcher/manifest/quillmere-prod_{lang}.json";
       },
       "https://api.quill.test/"},
      {"an explicit port on both",
       [](Manifest& m) {
         // Both URLs must move to 8443 together; with the port on one side only, the manifest URL
         // would lie outside the API's origin.
         game(m, 0)["apiUri"] = "https://api.quill.test:8443";
         game(m, 0)["manifestUrl"] = test::manifest_path("https://api.quill.test:8443",
                                                         "quillmere-prod");
       },
       "https://api.quill.test:8443/"},
      {"region languages", [](Manifest& m) { game(m, 0)["supportedLanguages"] = {"pt-BR", "de"}; },
       "https://api.quill.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = testing::load_security_config_from(manifest_text(c.edit));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Still three in the case with a fourth game.
    ASSERT_EQ(loaded->size(), 3u);
    EXPECT_EQ(loaded->at(0).api_uri.href(), c.prod_api_href);
  }
}

TEST(SecurityConfigLoad, BuildsRecordsInDocumentOrderWithOverrides) {
  auto loaded = testing::load_security_config_from(manifest_text([](Manifest& m) {
    // Puts internal first and production last while development stays at index 1, so the checks
    // below can tell document order from a fixed product order.
    std::swap(game(m, 0), game(m, 2));  // internal, dev, prod
    game(m, 1)["auth"]["clientId"] = "DevOnlyClient";
    game(m, 1)["auth"]["scopes"] = {"openid"};
    game(m, 1)["auth"]["domain"] = "ignored.test";  // not an override key
  }));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->size(), 3u);
  const auto& internal = loaded->at(0);
  const auto& dev = loaded->at(1);
  const auto& prod = loaded->at(2);
  EXPECT_EQ(internal.game_id, "quillmere-internal");
  EXPECT_EQ(prod.game_id, "quillmere-prod");
  // The URL is stored as a template, with {lang} still in it.
  EXPECT_EQ(prod.manifest_url, test::manifest_path(test::kProdApi, "quillmere-prod"));
  EXPECT_EQ(prod.supported_languages, (std::vector<std::string>{"en", "pt-BR"}));
  EXPECT_EQ(prod.client_id, "TestClientTestClientTestClient01");
  EXPECT_EQ(prod.scopes.size(), 4u);
  EXPECT_EQ(dev.api_uri.href(), "https://dev.quill.test:8443/");
  EXPECT_EQ(dev.client_id, "DevOnlyClient");
  // An override replaces the company's list and is not added to it: development ends with one
  // scope, while production keeps the four it inherits.
  EXPECT_EQ(dev.scopes, (std::vector<std::string>{"openid"}));
  // These values come from the company's auth block for all three, development included, whose own
  // "domain" had no effect.
  for (const auto* p : {&internal, &dev, &prod}) {
    SCOPED_TRACE(p->game_id);
    EXPECT_EQ(p->domain, "tenant.auth.test");
    EXPECT_EQ(p->entitlement_claim, "https://quill.test/entitlements");
    EXPECT_EQ(p->callback_urls.size(), 3u);
  }
}

TEST(ProductLookup, OtherIdsFailWithoutLoading) {
  testing::ScopedSecurityConfig config(manifest_text());
  // Near misses: another case, a trailing space and the empty string. Ids are compared exactly and
  // are neither trimmed nor folded.
  for (std::string_view id : {"quillmere-beta", "Quillmere-Prod", "quillmere-prod ", ""}) {
    SCOPED_TRACE(id);
    auto p = find_security_product(id);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), texts::kInvalidProduct);
  }
  // Checked before the first valid lookup, as that one loads the table.
  EXPECT_FALSE(config.loaded());
  EXPECT_EQ(config.loads(), 0);

  auto dev = find_security_product("quillmere-dev");
  ASSERT_TRUE(dev.ok()) << dev.error();
  EXPECT_EQ((*dev)->game_id, "quillmere-dev");
  // Compares pointers, not contents: callers get the address of a record in the shared table.
  EXPECT_EQ(*find_security_product("quillmere-dev"), *dev);  // the same record every time
  EXPECT_EQ(config.loads(), 1);
}

// The broken record is development's, yet lookups of the other two products fail as well, because
// the table loads as a whole or not at all. The third call repeats the first to show that the
// stored error is returned without another load.
TEST(ProductLookup, FailedLoadIsKeptAndNotRetried) {
  testing::ScopedSecurityConfig config(
      manifest_text([](Manifest& m) { game(m, 1)["apiUri"] = "http://dev.quill.test"; }));
  auto prod = find_security_product("quillmere-prod");
  auto internal = find_security_product("quillmere-internal");
  auto again = find_security_product("quillmere-prod");
  for (const auto* r : {&prod, &internal, &again}) {
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), texts::kApiUriNotOrigin);
  }
  EXPECT_EQ(config.loads(), 1);
}

TEST(ProductLookup, ConcurrentFirstLookupsLoadOnce) {
  testing::ScopedSecurityConfig config(manifest_text());
  // Sized before the threads start, so each thread writes to its own element and no lock is
  // needed. A failed lookup leaves its nullptr for the check after the joins.
  std::vector<const SecurityProduct*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&seen, i] {
      auto p = find_security_product(i % 2 ? "quillmere-prod" : "quillmere-internal");
      if (p) seen[i] = *p;
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_NE(seen[i], nullptr);
    // Even threads asked for internal and odd ones for production, so seen[5], for example, must
    // be the same record as seen[1].
    EXPECT_EQ(seen[i], seen[i % 2]);
  }
  EXPECT_EQ(config.loads(), 1);
}

// The last two show that an id in another case, or an unknown one, has no entitlement instead of a
// default.
TEST(ProductLookup, RequiredEntitlements) {
  EXPECT_EQ(required_entitlement("quillmere-prod"), "grantAccess");
  EXPECT_EQ(required_entitlement("quillmere-dev"), "dev_access");
  EXPECT_EQ(required_entitlement("quillmere-internal"), "dev_access");
  EXPECT_FALSE(required_entitlement("QUILLMERE-PROD"));
  EXPECT_FALSE(required_entitlement("other"));
}

TEST(BuiltinManifest, IsTheConfiguredFileByteForByte) {
  // Binary mode keeps line endings as they are, which a byte-for-byte comparison needs.
  std::ifstream in(QUILL_COMPANY_MANIFEST_PATH, std::ios::binary);
  ASSERT_TRUE(in) << QUILL_COMPANY_MANIFEST_PATH;
  // The braces matter: with parentheses this line would declare a function.
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(BUILTIN_COMPANY_MANIFEST, file);
}

// Installs no test manifest, so it covers the one built in. It also relies on that manifest
// listing its products in the order of kProductIds.
TEST(BuiltinManifest, LoadsTheThreeProducts) {
  auto loaded = load_security_config();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->size(), 3u);
  for (std::size_t i = 0; i < kProductIds.size(); ++i) {
    SCOPED_TRACE(kProductIds[i]);
    const SecurityProduct& p = loaded->at(i);
    EXPECT_EQ(p.game_id, kProductIds[i]);
    EXPECT_EQ(p.api_uri.scheme(), "https");
    // Holds only if the address has no path, query or fragment beyond the root slash.
    EXPECT_EQ(p.api_uri.href(), p.api_uri.origin() + "/");
    EXPECT_EQ(p.manifest_url,
              p.api_uri.origin() + "/launcher/manifest/" + p.game_id + "_{lang}.json");
    EXPECT_FALSE(p.supported_languages.empty());
    auto found = find_security_product(kProductIds[i]);  // the process-wide table
    ASSERT_TRUE(found.ok()) << found.error();
    // Compared by value, since `loaded` is a separate table from the one the lookup points into.
    EXPECT_EQ((*found)->api_uri, p.api_uri);
    EXPECT_EQ((*found)->client_id, p.client_id);
  }
}

}  // namespace
}  // namespace quill::security

/*
 * Checks which URLs the policy functions accept for a product and in what form they return them.
 * Most cases are rows in a table: the fixture installs the test manifest, the function is called,
 * and answer() folds its result into one string, either the normalised URL or "error: " with the
 * text. Functions that take a parsed URL answer with a plain yes or no. The recurring question is
 * whether two addresses are compared as text or after normalising, since the functions differ in
 * this. The final test repeats the calls with a manifest that fails to load.
 */
#include "security/url_policy.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "security/testing.h"
#include "security/texts.h"
#include "test_manifest.h"

namespace quill::security {
namespace {

// A URL policy answer: the normalised URL, or the error text.
std::string answer(const Result<url::Url>& r) { return r ? r->href() : "error: " + r.error(); }
// Builds the same "error: " form as answer(), so an expected failure can stand in a table beside
// expected URLs.
std::string error(std::string_view text) { return "error: " + std::string(text); }

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A bad test URL is
// reported and the test goes on with an empty one.
url::Url parsed(const std::string& text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(url::Url());
}

// Holds the test manifest in place for the length of each test, as the product policies read the
// installed configuration.
class UrlPolicy : public ::testing::Test {
 protected:
  testing::ScopedSecurityConfig config_{test::manifest_text()};
};

const std::string kProdEn = "https://api.quill.test/launcher/manifest/quillmere-prod_en.json";
// Built from header constants that are defined earlier in this translation unit and are therefore
// ready by now.
const std::string kProdTemplate = test::manifest_path(test::kProdApi, "quillmere-prod");
const std::string kDevTemplate = test::manifest_path(test::kDevApi, "quillmere-dev");

TEST_F(UrlPolicy, ArtifactUrls) {
  struct Case {
    std::string url, want;
  };
  const std::string form = error(texts::kArtifactForm);
  const Case cases[] = {
      {"https://cdn.test/g.zip?sig=a%20b&x=1", "https://cdn.test/g.zip?sig=a%20b&x=1"},
      {"HTTPS://CDN.Test/Builds/G.zip", "https://cdn.test/Builds/G.zip"},
      {"http://127.0.0.1:8080/a/../g.zip", "http://127.0.0.1:8080/g.zip"},
      {"https://cdn.test:443/g.zip", "https://cdn.test/g.zip"},
      {"ftp://cdn.test/g.zip", form},
      {"file:///etc/passwd", form},
      {"data:text/plain,x", form},
      {"https://user@cdn.test/g.zip", form},
      {"https://user:pw@cdn.test/g.zip", form},
      {"https://:pw@cdn.test/g.zip", form},
      {"https://cdn.test/g.zip#part", form},
      {"https://cdn.test/g.zip#", form},
      {"g.zip", error(texts::kArtifactInvalid)},
      {"", error(texts::kArtifactInvalid)},
      {"https://", error(texts::kArtifactInvalid)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(answer(check_artifact_url(c.url)), c.want);
  }
}

TEST_F(UrlPolicy, ManifestUrls) {
  struct Case {
    std::string game, tmpl, language, want;
  };
  const std::string mismatch = error(texts::kManifestMismatch);
  const std::string unsupported = error(texts::kUnsupportedLanguage);
  // The template must equal the configured text exactly: "API.quill.test" is refused here,
  // although the loader accepts such a host when the manifest spells it so. An address with the
  // language already filled in is no template either. The language must be in the product's list
  // letter for letter, so "EN" fails, and "../en" never gets into a path.
  const Case cases[] = {
      {"quillmere-prod", kProdTemplate, "en", kProdEn},
      {"quillmere-prod", kProdTemplate, "pt-BR",
       "https://api.quill.test/launcher/manifest/quillmere-prod_pt-BR.json"},
      {"quillmere-dev", kDevTemplate, "en",
       "https://dev.quill.test:8443/launcher/manifest/quillmere-dev_en.json"},
      {"quillmere-prod", kProdTemplate, "EN", unsupported},
      {"quillmere-prod", kProdTemplate, "fr", unsupported},
      {"quillmere-prod", kProdTemplate, "../en", unsupported},
      {"quillmere-prod", kProdTemplate, "", unsupported},
      {"quillmere-prod", "https://API.quill.test/launcher/manifest/quillmere-prod_{lang}.json",
       "en", mismatch},
      {"quillmere-prod", kProdEn, "en", mismatch},
      {"quillmere-prod", kDevTemplate, "en", mismatch},
      {"quillmere-dev", kProdTemplate, "en", mismatch},
      {"other-game", kProdTemplate, "en", error(texts::kInvalidProduct)},
      {"", kProdTemplate, "en", error(texts::kInvalidProduct)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game + " " + c.tmpl + " " + c.language);
    EXPECT_EQ(answer(check_manifest_url(c.game, c.tmpl, c.language)), c.want);
  }
}

TEST_F(UrlPolicy, ApiUrlsAreOnlyTheConfiguredManifests) {
  struct Case {
    std::string game, url;
    bool want;
  };
  // The URL arrives parsed, so upper case and ":443" are already gone and the third row matches. A
  // query, a fragment or an unlisted language makes it another address, and being on the product's
  // origin is not enough.
  const Case cases[] = {
      {"quillmere-prod", kProdEn, true},
      {"quillmere-prod", "https://api.quill.test/launcher/manifest/quillmere-prod_pt-BR.json", true},
      {"quillmere-prod", "HTTPS://API.QUILL.TEST:443/launcher/manifest/quillmere-prod_en.json", true},
      {"quillmere-prod", kProdEn + "?v=2", false},
      {"quillmere-prod", kProdEn + "#x", false},
      {"quillmere-prod", "https://api.quill.test/launcher/manifest/quillmere-prod_fr.json", false},
      {"quillmere-prod", "https://api.quill.test/", false},
      {"quillmere-prod", "https://api.quill.test/launcher/download/quillmere-prod/linux/1", false},
      {"quillmere-dev", kProdEn, false},
      {"other-game", kProdEn, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game + " " + c.url);
    EXPECT_EQ(check_api_url(c.game, parsed(c.url)), c.want);
  }
}

TEST_F(UrlPolicy, DownloadUrlsMustBeTheSelectedBuild) {
  struct Case {
    std::string game, requested, selected, want;
  };
  const std::string build = "https://cdn.quill.test/builds/Quillmere-1.4.0.zip";
  const std::string mismatch = error(texts::kDownloadMismatch);
  // The two URLs are compared as text before they are normalised: "CDN" against "cdn" is a
  // mismatch although both name the same host, while an identical pair in upper case passes and
  // comes back in lower case. Equality does not replace the artifact rules, as the matching ftp
  // pair shows.
  const Case cases[] = {
      {"quillmere-prod", build, build, build},
      {"quillmere-internal", "HTTPS://CDN.quill.test/b.zip", "HTTPS://CDN.quill.test/b.zip",
       "https://cdn.quill.test/b.zip"},
      {"quillmere-prod", build + "/", build, mismatch},
      {"quillmere-prod", "https://CDN.quill.test/builds/Quillmere-1.4.0.zip", build, mismatch},
      {"quillmere-prod", "ftp://cdn.quill.test/b.zip", "ftp://cdn.quill.test/b.zip",
       error(texts::kArtifactForm)},
      {"quillmere-prod", "b.zip", "b.zip", error(texts::kArtifactInvalid)},
      {"other-game", build, build, error(texts::kInvalidProduct)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game + " " + c.requested);
    EXPECT_EQ(answer(check_download_url(c.game, c.requested, c.selected)), c.want);
  }
}

TEST_F(UrlPolicy, CardDataReingestEndpointSitsOnTheProductOrigin) {
  struct Case {
    std::string game, api, want;
  };
  const std::string prod_endpoint = "https://api.quill.test/admin/quillmere/card-data/reingest";
  const std::string mismatch = error(texts::kApiMismatch);
  // Here the comparison is made after parsing, so upper case, a trailing slash and ":443" all
  // count as production's address. Development needs its 8443. An address that does not parse
  // gives the same mismatch as a foreign one, and not an error of its own.
  const Case cases[] = {
      {"quillmere-prod", "https://api.quill.test", prod_endpoint},
      {"quillmere-prod", "https://API.Quill.TEST/", prod_endpoint},
      {"quillmere-prod", "https://api.quill.test:443", prod_endpoint},
      {"quillmere-dev", "https://dev.quill.test:8443",
       "https://dev.quill.test:8443/admin/quillmere/card-data/reingest"},
      {"quillmere-dev", "https://dev.quill.test", mismatch},
      {"quillmere-prod", "https://api.quill.test/v1", mismatch},
      {"quillmere-prod", "https://api.quill.test/?x", mismatch},
      {"quillmere-prod", "http://api.quill.test", mismatch},
      {"quillmere-prod", "https://evil.test", mismatch},
      {"quillmere-prod", "api.quill.test", mismatch},
      {"quillmere-prod", test::kDevApi, mismatch},
      {"other-game", "https://api.quill.test", error(texts::kInvalidProduct)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game + " " + c.api);
    EXPECT_EQ(answer(card_data_reingest_endpoint(c.game, c.api)), c.want);
  }
}

TEST_F(UrlPolicy, TrustedDownloadEndpoints) {
  struct Case {
    std::string game, platform, version, url;
    bool want;
  };
  // Two forms are accepted: this address, and this address followed by
  // "/quillmere-prod-linux.zip", a name made of the product and the platform.
  const std::string base = "https://api.quill.test/launcher/download/quillmere-prod/linux/1.4.0";
  // Product, platform and version must match the URL's segments in that order, on the product's
  // own origin, with no query, fragment or trailing slash. Values are encoded before they are
  // compared, so the platform "win 64" expects "win%2064" in both the directory and the file name.
  // The version ".." is not accepted for an address one level up.
  const Case cases[] = {
      {"quillmere-prod", "linux", "1.4.0", base, true},
      {"quillmere-prod", "linux", "1.4.0", base + "/quillmere-prod-linux.zip", true},
      {"quillmere-prod", "linux", "1.4.0", "HTTPS://API.QUILL.TEST:443/launcher/download/"
                                           "quillmere-prod/linux/1.4.0", true},
      {"quillmere-dev", "linux", "2", "https://dev.quill.test:8443/launcher/download/"
                                      "quillmere-dev/linux/2", true},
      {"quillmere-prod", "linux", "1.4.0", base + "?token=1", false},
      {"quillmere-prod", "linux", "1.4.0", base + "/", false},
      {"quillmere-prod", "linux", "1.4.0", base + "/quillmere-prod-windows.zip", false},
      {"quillmere-prod", "linux", "1.4.0", base + "/other.zip", false},
      {"quillmere-prod", "linux", "1.4.0",
       "https://cdn.quill.test/launcher/download/quillmere-prod/linux/1.4.0", false},
      {"quillmere-prod", "linux", "1.4.0",
       "https://api.quill.test:8443/launcher/download/quillmere-prod/linux/1.4.0", false},
      {"quillmere-prod", "linux", "1.4.0",
       "https://api.quill.test/launcher/download/linux/quillmere-prod/1.4.0", false},
      {"quillmere-prod", "linux", "1.4.0", base + "#x", false},
      {"quillmere-prod", "linux", "1.4.0", "http://api.quill.test/launcher/download/"
                                           "quillmere-prod/linux/1.4.0", false},
      {"quillmere-dev", "linux", "1.4.0", base, false},
      {"other-game", "linux", "1.4.0",
       "https://api.quill.test/launcher/download/other-game/linux/1.4.0", false},
      // A value is one segment: a '/' inside it is encoded and cannot climb out.
      {"quillmere-prod", "linux", "1.4.0/../../x",
       "https://api.quill.test/launcher/download/quillmere-prod/linux/1.4.0%2F..%2F..%2Fx", true},
      {"quillmere-prod", "linux", "1.4.0/../../x", "https://api.quill.test/launcher/download/x",
       false},
      {"quillmere-prod", "linux", "..", "https://api.quill.test/launcher/download/quillmere-prod",
       false},
      {"quillmere-prod", "win 64", "1", "https://api.quill.test/launcher/download/"
                                        "quillmere-prod/win%2064/1/quillmere-prod-win%2064.zip",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game + " " + c.platform + " " + c.version + " " + c.url);
    EXPECT_EQ(is_trusted_download_endpoint(c.game, c.platform, c.version, parsed(c.url)), c.want);
  }
}

// With a wrong client id the table cannot load. Functions that return a result pass the load error
// on; the two that return a bool have no place for it and say false. Artifact URLs depend on no
// product, so they are still judged.
TEST(UrlPolicyFailedConfig, ProductPoliciesFailWithTheLoadErrorAndArtifactsStillWork) {
  testing::ScopedSecurityConfig config(
      test::manifest_text([](test::Manifest& m) { m["clientId"] = "other"; }));
  const std::string load_error = error(texts::kWrongClientOrProvider);
  EXPECT_EQ(answer(check_manifest_url("quillmere-prod", kProdTemplate, "en")), load_error);
  EXPECT_EQ(answer(check_download_url("quillmere-prod", "https://a.test/", "https://a.test/")),
            load_error);
  EXPECT_EQ(answer(card_data_reingest_endpoint("quillmere-prod", test::kProdApi)), load_error);
  EXPECT_FALSE(check_api_url("quillmere-prod", parsed(kProdEn)));
  EXPECT_FALSE(is_trusted_download_endpoint(
      "quillmere-prod", "linux", "1",
      parsed("https://api.quill.test/launcher/download/quillmere-prod/linux/1")));
  EXPECT_EQ(answer(check_artifact_url("https://a.test/g.zip")), "https://a.test/g.zip");
  // Several product checks ran above, but the failed load is kept and was tried once.
  EXPECT_EQ(config.loads(), 1);
}

}  // namespace
}  // namespace quill::security

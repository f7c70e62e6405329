/*
 * Builds the valid manifest that the configuration and URL tests share. manifest_text() makes a
 * fresh copy, lets the caller's edit change it in place, and returns it as JSON text, so no edit
 * leaks into another test. The ordered JSON type keeps keys in the order they are written here.
 */
#pragma once
// A company manifest with test hosts, edited per case. Production's API has no explicit port,
// development's has 8443, so origin and port rules show.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quill::security::test {

using Manifest = nlohmann::ordered_json;
using Edit = std::function<void(Manifest&)>;

inline const std::string kProdApi = "https://api.quill.test";
inline const std::string kDevApi = "https://dev.quill.test:8443";
inline const std::string kInternalApi = "https://internal.quill.test";

// The same form the loader demands: the API's origin, a fixed path and the product id, with {lang}
// left for the policy to fill in. `api` must not end in a slash.
inline std::string manifest_path(const std::string& api, const std::string& id) {
  return api + "/launcher/manifest/" + id + "_{lang}.json";
}

// The game's auth block holds only the entitlement; the other sign-in values come from the
// company's block.
inline Manifest product(const std::string& id, const std::string& api, const std::string& need) {
  return Manifest{{"gameId", id},
                  {"name", "Quillmere Varnholt"},
                  {"apiUri", api},
                  {"manifestUrl", manifest_path(api, id)},
                  {"auth", {{"requiredEntitlement", need}}},
                  {"supportedLanguages", {"en"}}};
}

inline Manifest base_manifest() {
  Manifest prod = product("quillmere-prod", kProdApi, "grantAccess");
  // Production gets a second language, so tests can tell the supported list from a lone "en".
  prod["supportedLanguages"] = {"en", "pt-BR"};
  return Manifest{
      {"clientId", "quillmere"},
      {"company", "Quillmere"},
      {"auth",
       {{"mode", "game"},
        {"provider", "auth0"},
        {"auth0",
         {{"domain", "tenant.auth.test"},
          {"clientId", "TestClientTestClientTestClient01"},
          {"scopes", {"openid", "profile", "email", "offline_access"}},
          {"entitlementClaim", "https://quill.test/entitlements"},
          {"callbackUrls",
           {"http://127.0.0.1:42819/oauth2/callback", "http://127.0.0.1:42820/oauth2/callback",
            "http://127.0.0.1:42821/oauth2/callback"}}}}}},
      {"games",
       {prod, product("quillmere-dev", kDevApi, "dev_access"),
        product("quillmere-internal", kInternalApi, "dev_access")}}};
}

inline std::string manifest_text(const Edit& edit = {}) {
  Manifest m = base_manifest();
  // A default Edit is empty, and calling it would throw.
  if (edit) edit(m);
  return m.dump(2);
}

}  // namespace quill::security::test

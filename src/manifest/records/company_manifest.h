#pragma once
// The typed view of a company manifest. Only the native security configuration reads it;
// everything else treats company_manifest.json as an untyped value.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::manifest {

struct Auth0Defaults {
  std::string domain;
  std::string client_id;
  std::vector<std::string> scopes;
  std::string entitlement_claim;
  std::vector<std::string> callback_urls;

  static constexpr auto json_record() {
    using json::field;
    return json::record("Auth0Defaults", field("domain", &Auth0Defaults::domain),
                        field("clientId", &Auth0Defaults::client_id),
                        field("scopes", &Auth0Defaults::scopes),
                        field("entitlementClaim", &Auth0Defaults::entitlement_claim),
                        field("callbackUrls", &Auth0Defaults::callback_urls));
  }
};

struct LauncherAuth {
  std::string provider;
  Auth0Defaults auth0;

  static constexpr auto json_record() {
    using json::field;
    return json::record("LauncherAuth", field("provider", &LauncherAuth::provider),
                        field("auth0", &LauncherAuth::auth0));
  }
};

// Per-game overrides; absent and null both mean "use the shared value".
struct GameAuthOverride {
  std::optional<std::string> client_id;
  std::optional<std::vector<std::string>> scopes;
  std::optional<std::string> required_entitlement;

  static constexpr auto json_record() {
    using json::field;
    return json::record("GameAuthOverride", field("clientId", &GameAuthOverride::client_id),
                        field("scopes", &GameAuthOverride::scopes),
                        field("requiredEntitlement", &GameAuthOverride::required_entitlement));
  }
};

struct GameConfig {
  std::string game_id;
  std::string api_uri;
  std::string manifest_url;  // template: "{lang}" stands for the language code
  std::vector<std::string> supported_languages;
  GameAuthOverride auth;

  static constexpr auto json_record() {
    using json::field;
    return json::record("GameConfig", field("gameId", &GameConfig::game_id),
                        field("apiUri", &GameConfig::api_uri),
                        field("manifestUrl", &GameConfig::manifest_url),
                        field("supportedLanguages", &GameConfig::supported_languages),
                        field("auth", &GameConfig::auth).defaulted());
  }
};

struct CompanyManifest {
  std::string client_id;
  LauncherAuth auth;
  std::vector<GameConfig> games;

  static constexpr auto json_record() {
    using json::field;
    return json::record("CompanyManifest", field("clientId", &CompanyManifest::client_id),
                        field("auth", &CompanyManifest::auth),
                        field("games", &CompanyManifest::games));
  }
};

// Exactly one JSON value followed by nothing but whitespace. Display keys are skipped.
// The error text ends with " at line L column C".
Result<CompanyManifest> deserialize_company_manifest(std::string_view text);

}  // namespace quill::manifest

#pragma once
// The Auth0 settings the page sends, their normalised form with the provider's endpoints, and
// the session key the three products share.
#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth0/token_endpoint.h"
#include "util/base/result.h"
#include "util/json/record.h"
#include "util/url/url.h"

namespace quill::auth0 {

struct Auth0Config {
  std::string domain;
  std::string client_id;
  std::vector<std::string> scopes;
  std::vector<std::string> callback_urls;
  std::optional<std::string> entitlement_claim;

  friend bool operator==(const Auth0Config&, const Auth0Config&) = default;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("Auth0Config", field("domain", &Auth0Config::domain),
                  field("clientId", &Auth0Config::client_id),
                  field("scopes", &Auth0Config::scopes).defaulted(),
                  field("callbackUrls", &Auth0Config::callback_urls).defaulted(),
                  field("entitlementClaim", &Auth0Config::entitlement_claim));
  }
};

struct ResolvedAuth0Config {
  Auth0Config config;  // normalised
  url::Url issuer_url;  // "https://<tenant>/"
  url::Url authorize_url;
  url::Url token_url;
  url::Url signing_key_url;
  std::vector<url::Url> callback_urls;  // one per normalised callbackUrls entry

  std::string issuer() const { return issuer_url.href(); }
};

// The settings object of a command argument (object or array form).
Result<Auth0Config> deserialize_auth0_config(const nlohmann::json& value);
// The same record kept as JSON text (the stored credential's copy).
Result<Auth0Config> deserialize_auth0_config_text(std::string_view text);
// For the command table's record arguments: an Auth0Config, or empty with the reason set.
std::any read_auth0_config_arg(const nlohmann::json& value, std::string& reason);
// Compact JSON, all five keys, entitlementClaim null when not set.
std::string write_auth0_config(const Auth0Config& config);

// "quillmere-prod" for all three products.
Result<std::string> auth0_session_key(std::string_view game_id);
Result<ResolvedAuth0Config> resolve_auth0_config(Auth0Config config);
// The normalised settings must be exactly the product's compiled-in ones.
Status check_auth0_config_matches(std::string_view product_id, const ResolvedAuth0Config& resolved);
// Key, resolution and match, in that order.
Result<ResolvedAuth0Config> resolve_for_key(const std::string& key, Auth0Config config);

// What the token and signing-key code needs of the settings.
Auth0Endpoints endpoints_of(const ResolvedAuth0Config& resolved);

// The callback form: http://127.0.0.1:<port>/oauth2/callback, nothing else.
bool is_valid_callback_url(const url::Url& u);

}  // namespace quill::auth0

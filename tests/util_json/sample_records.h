/*
 * Defines plain structs that the JSON tests read and write. Each has a static json_record() that
 * ties JSON keys to member pointers, and the reader and writer work from that description instead
 * of from the struct itself. The first argument of record is the name shown in error messages,
 * which often differs from the C++ name. The order of the fields sets both their positions in the
 * array form and the order in which write emits them. Calls chained after record or field change
 * the rules for the whole record or for one member.
 */
#pragma once
// Small records in the shapes the launcher reads, to exercise every kind of member.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json/record.h"

namespace sample {

using quill::json::field;
using quill::json::record;

struct AuthOverride {
  std::optional<std::string> client_id;
  // Unset and empty are different states here: null or a missing key leaves the optional unset,
  // while [] gives an empty list.
  std::optional<std::vector<std::string>> scopes;
  std::optional<std::string> required_entitlement;
  static constexpr auto json_record() {
    return record("GameAuthOverride", field("clientId", &AuthOverride::client_id),
                  field("scopes", &AuthOverride::scopes),
                  field("requiredEntitlement", &AuthOverride::required_entitlement));
  }
};

struct Game {
  std::string game_id, api_uri, manifest_url;
  std::vector<std::string> languages;
  AuthOverride auth;
  static constexpr auto json_record() {
    // Only auth may be missing: defaulted lets an absent key, or a four-element array, leave it as
    // constructed. It is not an optional, so an explicit null is still refused.
    return record("GameConfig", field("gameId", &Game::game_id), field("apiUri", &Game::api_uri),
                  field("manifestUrl", &Game::manifest_url),
                  field("supportedLanguages", &Game::languages),
                  field("auth", &Game::auth).defaulted());
  }
};

struct Auth0 {
  std::string domain, client_id;
  std::vector<std::string> scopes;
  std::string claim;
  std::vector<std::string> callbacks;
  static constexpr auto json_record() {
    // The five fields are counted in the message for a short array, so adding one changes the
    // expected text in the read tests.
    return record("Auth0Defaults", field("domain", &Auth0::domain),
                  field("clientId", &Auth0::client_id), field("scopes", &Auth0::scopes),
                  field("entitlementClaim", &Auth0::claim),
                  field("callbackUrls", &Auth0::callbacks));
  }
};

struct LauncherAuth {
  std::string provider;
  Auth0 auth0;
  static constexpr auto json_record() {
    return record("LauncherAuth", field("provider", &LauncherAuth::provider),
                  field("auth0", &LauncherAuth::auth0));
  }
};

// The outermost record: it nests LauncherAuth, which holds Auth0, and a list of Game, so one
// document exercises errors at several depths.
struct Company {
  std::string client_id;
  LauncherAuth auth;
  std::vector<Game> games;
  static constexpr auto json_record() {
    return record("CompanyManifest", field("clientId", &Company::client_id),
                  field("auth", &Company::auth), field("games", &Company::games));
  }
};

// A server answer: every value must be there in the array form, unset ones written as null.
struct Upload {
  bool success = false;
  std::optional<std::uint32_t> total_cards;
  std::optional<std::string> message;
  static constexpr auto json_record() {
    // Without complete_arrays the trailing optionals would not have to be spelled out; with it,
    // [true] is an invalid length 1.
    return record("CardDataUploadResult", field("success", &Upload::success),
                  field("totalCards", &Upload::total_cards), field("message", &Upload::message))
        .complete_arrays();
  }
};

// A stored file: unknown keys are refused.
struct Credential {
  std::uint32_t version = 0;
  std::string game_id, refresh_token;
  static constexpr auto json_record() {
    // The message for an unknown key lists the accepted names in this order.
    return record("StoredAuth0Credential", field("version", &Credential::version),
                  field("gameId", &Credential::game_id),
                  field("refreshToken", &Credential::refresh_token))
        .strict();
  }
};

// Token claims: keys not named are kept with their values.
struct Claims {
  std::string sub;
  std::uint64_t exp = 0;
  std::optional<std::uint64_t> nbf;
  // Receives the undeclared members by key; declared ones such as sub are not repeated here.
  quill::json::OtherMembers other;
  static constexpr auto json_record() {
    return record("IdTokenClaims", field("sub", &Claims::sub), field("exp", &Claims::exp),
                  field("nbf", &Claims::nbf))
        .collect_others(&Claims::other);
  }
};

// One optional member per numeric kind, so a test can give a single key and reach the limits of
// just that type.
struct Nums {
  std::optional<std::uint32_t> a;
  std::optional<std::uint64_t> b;
  std::optional<std::int64_t> c;
  std::optional<double> d;
  static constexpr auto json_record() {
    return record("Nums", field("a", &Nums::a), field("b", &Nums::b), field("c", &Nums::c),
                  field("d", &Nums::d));
  }
};

// A session summary: unset members are left out; the raw claim is written sorted.
struct Summary {
  std::string subject;
  std::optional<std::string> email;
  std::uint64_t expires_at = 0;
  // nlohmann::json keeps object keys sorted, so the order of an ordered_json assigned to this
  // member is lost.
  std::optional<nlohmann::json> entitlements;
  std::string persistence = "persistent";
  static constexpr auto json_record() {
    // Only email and entitlements vanish when unset. An optional without omit_when_unset, as in
    // Upload, is written as null.
    return record("Auth0SessionSummary", field("subject", &Summary::subject),
                  field("email", &Summary::email).omit_when_unset(),
                  field("expiresAt", &Summary::expires_at),
                  field("entitlements", &Summary::entitlements).omit_when_unset(),
                  field("persistence", &Summary::persistence));
  }
};

}  // namespace sample

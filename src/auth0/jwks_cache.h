#pragma once
// The signing-key sets of the identity provider, reused for up to an hour per key-set URL.
#include <optional>
#include <string>
#include <vector>

#include "auth0/token_endpoint.h"
#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::auth0 {

// One JSON Web Key, as far as RS256 needs it; other members are ignored.
struct Jwk {
  std::optional<std::string> kid;
  std::optional<std::string> kty;
  std::optional<std::string> n;
  std::optional<std::string> e;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("Jwk", field("kid", &Jwk::kid), field("kty", &Jwk::kty), field("n", &Jwk::n),
                  field("e", &Jwk::e));
  }
};

struct JwkSet {
  std::vector<Jwk> keys;

  const Jwk* find(const std::string& kid) const;  // the first key whose kid equals it

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("JwkSet", field("keys", &JwkSet::keys));
  }
};

inline constexpr long long kJwksMaxAgeSeconds = 3599;  // an hour old is too old

// The set for `url` that holds `kid`: from the cache while it is younger than an hour and holds
// the kid, otherwise read again with `client` and stored (even when the kid is still missing).
// A failed read leaves the cache as it was.
Result<JwkSet> signing_key_set(const Auth0HttpClient& client, const std::string& url,
                               const std::string& kid);

namespace testing {
void clear_jwks_cache();
}  // namespace testing

}  // namespace quill::auth0

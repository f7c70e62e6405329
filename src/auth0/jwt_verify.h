#pragma once
// Verification of the identity provider's ID tokens: size, header, RS256 signature against the
// published signing keys, issuer, audience, authorized party, times, nonce and subject.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth0/token_endpoint.h"
#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::auth0 {

// The `aud` claim: one text or a list of texts.
using IdTokenAudience = std::variant<std::string, std::vector<std::string>>;
std::vector<std::string> audience_list(const IdTokenAudience& aud);  // one text: a list of one

struct IdTokenClaims {
  std::string iss;
  std::string sub;
  IdTokenAudience aud;
  std::uint64_t exp = 0;
  std::uint64_t iat = 0;
  std::optional<std::uint64_t> nbf;
  std::optional<std::string> nonce;
  std::optional<std::string> azp;
  std::optional<std::string> email;
  std::optional<std::string> nickname;
  std::optional<std::string> username;
  std::optional<std::string> picture;
  json::OtherMembers other_claims;  // every other payload member (the entitlement claim, ...)
};

inline constexpr std::size_t kIdTokenMaxBytes = 16'384;
inline constexpr std::uint64_t kClockLeewaySeconds = 60;

// Blocking: may read the signing-key set. `expected_nonce` is given after a sign-in and
// nothing after a refresh (the claim is then not looked at).
Result<IdTokenClaims> verify_id_token(const Auth0Endpoints& endpoints, const std::string& id_token,
                                      const std::optional<std::string>& expected_nonce);

Status check_id_token_subject(const std::string& subject);

}  // namespace quill::auth0

#pragma once
// Keeping sessions usable: reuse while fresh, otherwise rebuild from the durable credential with
// a refresh-token grant; and the entitlement gate in front of every ID token handed out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth0/config.h"
#include "auth0/session.h"
#include "util/base/result.h"

namespace quill::auth0 {

inline constexpr std::uint64_t kFreshMarginSeconds = 60;

// expiresAt later than now + 60 s (saturating).
bool is_fresh(const Auth0Session& session, std::uint64_t now);

// "grantAccess" is granted unless explicitly false; every other name only when true.
bool entitlement_granted(const std::optional<nlohmann::json>& entitlements,
                         std::string_view name);

// A fresh session, a refreshed one, no session (nothing usable is stored), or an error text.
// Blocking: takes the session lock and the credential lock, may call the token endpoint.
Result<std::optional<Auth0Session>> refresh_durable_session(const std::string& key,
                                                            const ResolvedAuth0Config& resolved);

// Logout and product sign-out: ends the pending sign-in, the in-memory session and the durable
// credential of the key. A refresh that finds nothing usable ends only the last two.
void forget_auth0_session(const std::string& key);

}  // namespace quill::auth0

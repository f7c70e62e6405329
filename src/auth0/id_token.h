#pragma once
// The one way other subsystems get a player's ID token: valid, and carrying the entitlement.
#include <functional>
#include <optional>
#include <string>

namespace quill::auth0 {

// The ID token of the in-memory session of the game's session key when its entitlements grant
// `entitlement`; refreshed when it expires within 60 s. Nothing when signed out. Blocking.
std::optional<std::string> id_token_for_game(const std::string& game_id,
                                             const std::string& entitlement);

// Whether an Auth0 session of the game is held in memory or in the durable store; false for
// games that are not products.
bool has_durable_session(const std::string& game_id);
// Signs a product out of Auth0; does nothing for other games.
void clear_product_auth0_session(const std::string& game_id);

namespace testing {
using IdTokenSource =
    std::function<std::optional<std::string>(const std::string& game_id, const std::string& entitlement)>;
// Replaces the session lookup for the whole process; nullptr restores it.
void set_id_token_source(IdTokenSource source);
}  // namespace testing

}  // namespace quill::auth0

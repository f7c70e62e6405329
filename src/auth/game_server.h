#pragma once
// Sign-in with the game server's own accounts: e-mail and password, token kept per game.
#include <optional>
#include <string>

#include "util/base/result.h"

namespace quill::auth {

Result<std::string> auth_login(const std::string& api_uri, const std::string& email,
                               const std::string& password, const std::string& game_id);
Result<std::string> auth_signup(const std::string& api_uri, const std::string& email,
                                const std::string& password, const std::string& invite_code,
                                const std::string& game_id);
Result<std::string> auth_get_token(const std::string& game_id);
// The player document as JSON text, every object's members in ascending key order.
Result<std::string> auth_get_player(const std::string& api_uri, const std::string& game_id);
Status auth_logout(const std::string& game_id);
std::optional<std::string> auth_get_email(const std::string& game_id);
bool auth_has_token(const std::string& game_id);

// The API origin with every trailing '/' removed.
std::string server_base(const std::string& api_uri);

}  // namespace quill::auth

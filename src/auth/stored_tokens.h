#pragma once
// The game server's token and the player's e-mail, kept per game in two small user-only files.
#include <filesystem>
#include <optional>
#include <string>

#include "util/base/result.h"

namespace quill::auth {

std::string sanitize_game_id_chars(const std::string& game_id);

std::filesystem::path stored_token_path(const std::string& game_id);
std::filesystem::path stored_email_path(const std::string& game_id);

std::optional<std::string> read_stored_token(const std::string& game_id);
std::optional<std::string> read_stored_email(const std::string& game_id);
Result<std::string> read_token_blocking(const std::string& game_id);  // "notLoggedIn" when none

Status save_stored_token(const std::string& game_id, const std::string& token);
Status save_stored_email(const std::string& game_id, const std::string& email);
Status remove_stored_token(const std::string& game_id);
Status remove_stored_email(const std::string& game_id);

}  // namespace quill::auth

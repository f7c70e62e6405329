/*
 * Builds install paths as plain text, without resolving links or "..", so that stored and freshly
 * joined paths can be compared as strings.
 */
#include "install/paths.h"

#include <filesystem>
#include <system_error>

#include "install/texts.h"
#include "util/base/platform.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::install {

std::string join_path(const std::string& left, const std::string& part) {
  if (!part.empty() && part.front() == '/') return part;
  if (left.empty() || left.back() == '/') return left + part;
  return left + "/" + part;
}

bool is_safe_folder_name(const std::string& game_id) {
  if (game_id.empty() || game_id == "." || game_id == "..") return false;
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end before
  // it.
  return game_id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

Result<std::string> game_folder(const std::string& install_dir, const std::string& game_id) {
  if (!is_safe_folder_name(game_id)) return err(texts::cat(texts::kUnsafeGameId, game_id));
  return join_path(install_dir, game_id);
}

std::string default_install_dir() {
  auto home = platform::home_dir();
  if (home) {
    fs::path games = *home / "Games" / "Tellvoxia";
    std::error_code ec;
    // The error_code overloads report failures without throwing, so an unreadable home leads on to
    // the next choice.
    if (fs::exists(games, ec)) return to_valid_utf8(games.string());
    ec.clear();
    fs::create_directories(games, ec);
    if (!ec) return to_valid_utf8(games.string());
  }
  // This fallback is only named, so whoever installs there has to create it.
  fs::path base = home ? *home : fs::path(".");
  return to_valid_utf8((base / "Kavrowerk" / "Games").string());
}

}  // namespace quill::install

#pragma once
// Bodies of the print-and-play commands, each named after its command, and the rules behind
// them. Status means the page receives null.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "util/base/result.h"

namespace quill::print_and_play {

inline constexpr const char* kDefaultArtGameId = "fluxmoren-playtest";

// Bounds on fetching one card picture; past any of them the page gets null and goes on.
struct CardArtLimits {
  std::chrono::milliseconds head{10'000};   // from the start until the answer's head
  std::chrono::milliseconds whole{30'000};  // the whole exchange
  std::uint64_t bytes = 16u << 20;          // the picture
};

// One card picture as Base64, or none when there is nothing to show, also when `api_uri` is not
// the game's API address in the company manifest or the server passes a CardArtLimits bound. Fails only without a stored game-server
// token ("notLoggedIn") or when the token lookup itself fails.
Result<std::optional<std::string>> print_and_play_fetch_card_art(
    const std::string& api_uri, const std::string& art_name, const std::optional<std::string>& size,
    const std::optional<std::string>& game_id);

// Writes the decoded PDF into the user's Downloads folder (else Documents, else the persistent
// cache directory) and returns its full path. A large document may come in pieces, so no single
// message carries all of it: `piece` "first" starts it (ending any document still open), "next"
// and "last" append to the one of the same name, "last" puts it in place, and "abort" drops it.
// Until "last" the file keeps its old content; a piece that fails ends the document.
inline constexpr std::string_view kPieceFirst = "first", kPieceNext = "next", kPieceLast = "last",
                                  kPieceAbort = "abort";
Result<std::string> save_print_and_play_pdf(const std::string& file_name,
                                            const std::string& pdf_base64,
                                            const std::optional<std::string>& piece = std::nullopt);
// Opens a saved PDF with the system's default program: a regular ".pdf" file in the folder the
// save writes to, or in Downloads or Documents.
Status print_and_play_open_pdf(const core::AppHandle& app, const std::string& path);

// The stored layout override's text, or none when there is none.
Result<std::optional<std::string>> print_and_play_load_layout_config();
Status print_and_play_save_layout_config(const std::string& config_json);
Status print_and_play_clear_layout_config();

// Rules, public for their tests.
std::string card_art_size(const std::optional<std::string>& size);  // "sm", "md" or "lg"
// The game's API address in a company manifest: its own `apiUri`, else the manifest's, when
// the game is listed and the text is not empty.
std::optional<std::string> game_api_address(std::string_view manifest_text, std::string_view game_id);
// Whether `api_uri` names that address (trailing '/' and the URL's spelling aside).
bool is_game_api_address(std::string_view manifest_text, std::string_view game_id,
                         std::string_view api_uri);
// Every character but ASCII letters, digits, ' ', '_' and '-' becomes one '_'.
std::string sanitize_pdf_name_chars(const std::string& text);
std::string pdf_file_name(const std::string& file_name);
// Downloads, else Documents, else the persistent cache directory.
std::filesystem::path pdf_output_dir(const std::optional<std::filesystem::path>& downloads,
                                     const std::optional<std::filesystem::path>& documents);
std::filesystem::path layout_config_path();

namespace testing {
// Replaces the user's Downloads and Documents folders; nullopt restores the real lookup.
struct KnownFolders {
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> documents;
};
void set_known_folders(std::optional<KnownFolders> folders);
// Replaces the card-art fetch's bounds; nullopt restores the defaults.
void set_card_art_limits(std::optional<CardArtLimits> limits);
}  // namespace testing

}  // namespace quill::print_and_play

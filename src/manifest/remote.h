#pragma once
// The only road to remote manifests: one authenticated GET with retries, and the in-memory
// caches of game manifests (600 s) and of the company manifest (300 s). Everything blocks the
// calling thread; waits go through quill::clock() so tests never sleep.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::manifest {

// GET with at most 3 attempts. A product game id confines the URL to the product's manifest
// URLs, sends its ID token and follows no redirects; another game id sends the stored
// game-server token when there is one; no game id sends no Authorization at all.
Result<std::string> fetch_with_auth(const std::string& url, const std::optional<std::string>& game_id);

// `url_template` is the game's manifestUrl, "{lang}" standing for the language.
Result<std::string> fetch_remote_game_manifest(const std::string& url_template,
                                               const std::string& game_id,
                                               const std::string& language);
// The slot is not keyed by URL: while fresh it answers whatever URL is asked.
Result<std::string> fetch_remote_company_manifest(const std::string& url);

// Game id to manifest URL template, from the `games` of a company manifest text.
Result<std::map<std::string, std::string>> extract_game_manifest_urls(std::string_view company_manifest);

void invalidate_game_manifest_cache(const std::string& game_id, const std::string& language);
void clear_company_manifest_cache();
void clear_manifest_caches();

inline constexpr int kGameCacheSeconds = 600;
inline constexpr int kCompanyCacheSeconds = 300;

}  // namespace quill::manifest

// Card art for the print-and-play sheets, fetched with the player's game-server token.
#include <exception>
#include <mutex>

#include "auth/stored_tokens.h"
#include "core/runtime.h"
#include "manifest/dirs.h"
#include "manifest/save.h"
#include "print_and_play/commands.h"
#include "print_and_play/texts.h"
#include "security/builtin_manifest.h"
#include "util/base/encoding.h"
#include "util/base/text.h"
#include "util/http/client.h"
#include "util/json/text_source.h"
#include "util/url/percent.h"
#include "util/url/url.h"

namespace quill::print_and_play {
namespace {

std::mutex g_limits_mu;
std::optional<CardArtLimits> g_limits;

CardArtLimits limits() {
  std::lock_guard lock(g_limits_mu);
  return g_limits.value_or(CardArtLimits{});
}

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// One server, however the address is written; nothing for what is no absolute URL.
std::optional<std::string> address_key(std::string_view api_uri) {
  auto parsed = url::Url::parse(without_trailing_slashes(api_uri));
  if (!parsed) return std::nullopt;
  return parsed->href();
}

// The company manifest as the page last read it, without fetching: the local copy, else the
// persistent cache's, else the compiled-in text.
std::string company_manifest_text() {
  for (const auto& path : {manifest::embedded_manifests_dir() / "company_manifest.json",
                           manifest::persistent_cache_dir() / "company_manifest.json"}) {
    if (!manifest::path_exists(path)) continue;
    if (auto text = manifest::read_text_file(path)) return std::move(*text);
  }
  return std::string(security::BUILTIN_COMPANY_MANIFEST);
}

std::optional<std::string> non_empty_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

namespace testing {
void set_card_art_limits(std::optional<CardArtLimits> l) {
  std::lock_guard lock(g_limits_mu);
  g_limits = l;
}
}  // namespace testing

std::optional<std::string> game_api_address(std::string_view manifest_text,
                                            std::string_view game_id) {
  auto root = json::parse_value(manifest_text);
  if (!root || !root->is_object()) return std::nullopt;
  auto games = root->find("games");
  if (games == root->end() || !games->is_array()) return std::nullopt;
  for (const auto& game : *games) {
    if (!game.is_object()) continue;
    auto id = game.find("gameId");
    if (id == game.end() || !id->is_string() || id->get<std::string>() != game_id) continue;
    if (auto own = non_empty_text(game, "apiUri")) return own;
    return non_empty_text(*root, "apiUri");
  }
  return std::nullopt;
}

bool is_game_api_address(std::string_view manifest_text, std::string_view game_id,
                         std::string_view api_uri) {
  auto trusted = game_api_address(manifest_text, game_id);
  if (!trusted) return false;
  auto given = address_key(api_uri);
  return given && given == address_key(*trusted);
}

std::string card_art_size(const std::optional<std::string>& size) {
  std::string s = size.value_or("md");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s == "sm" || s == "lg" ? s : "md";
}

Result<std::optional<std::string>> print_and_play_fetch_card_art(
    const std::string& api_uri, const std::string& art_name, const std::optional<std::string>& size,
    const std::optional<std::string>& game_id) {
  const std::string game = game_id.value_or(kDefaultArtGameId);
  // The token comes first: every outcome, null included, needs a signed-in player.
  std::optional<Result<std::string>> token;
  try {
    token = core::Runtime::shared()
                .spawn_blocking([game] { return auth::read_token_blocking(game); })
                .get();
  } catch (const std::exception& e) {
    return err(texts::with(texts::kTokenLookupFailed, e.what()));
  } catch (...) {
    return err(texts::with(texts::kTokenLookupFailed, "task failed"));
  }
  if (!*token) return err(token->error());

  const std::string name(trim_white_space(art_name));
  if (name.empty()) return std::optional<std::string>();

  // The token is the game's: it goes only to the server its company manifest names, whatever
  // address the page passes.
  if (!is_game_api_address(company_manifest_text(), game, api_uri))
    return std::optional<std::string>();

  const std::string_view base = without_trailing_slashes(api_uri);
  http::Request req;
  // Encoding every byte outside the unreserved set keeps a '/' in the name from adding a segment.
  req.url = std::string(base) + "/card-art/fluxmoren/" + card_art_size(size) + "/" +
            url::percent_encode(name, url::EncodeSet::Unreserved) + ".jpg";
  req.bearer(token->value());
  // A server that never answers, or never stops, would keep an export or a preview busy.
  const CardArtLimits bounds = limits();
  req.head_timeout = bounds.head;
  req.timeout = bounds.whole;
  req.body_limit = bounds.bytes;
  auto res = http::send(req);
  if (!res || !res->success() || res->over_limit) return std::optional<std::string>();
  return std::optional<std::string>(base64_encode(res->body));
}

}  // namespace quill::print_and_play

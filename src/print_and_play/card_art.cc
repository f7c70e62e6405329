// Card art for the print-and-play sheets, fetched with the player's game-server token.
#include <exception>

#include "auth/stored_tokens.h"
#include "core/runtime.h"
#include "print_and_play/commands.h"
#include "print_and_play/texts.h"
#include "util/base/encoding.h"
#include "util/base/text.h"
#include "util/http/client.h"
#include "util/url/percent.h"

namespace quill::print_and_play {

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

  std::string_view base(api_uri);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  http::Request req;
  // Encoding every byte outside the unreserved set keeps a '/' in the name from adding a segment.
  req.url = std::string(base) + "/card-art/fluxmoren/" + card_art_size(size) + "/" +
            url::percent_encode(name, url::EncodeSet::Unreserved) + ".jpg";
  req.bearer(token->value());
  auto res = http::send(req);
  if (!res || !res->success()) return std::optional<std::string>();
  return std::optional<std::string>(base64_encode(res->body));
}

}  // namespace quill::print_and_play

// Card-data re-ingest: the Auth0 account's "cardUpload" access, on the product's own origin.
#include <cstdio>

#include "admin/admin_request.h"
#include "admin/commands.h"
#include "admin/records.h"
#include "auth0/id_token.h"
#include "core/runtime.h"
#include "security/url_policy.h"
#include "util/http/texts.h"

namespace quill::admin {
namespace {

void line(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

Result<std::string> check_card_data_access_blocking(std::string game_id) {
  auto token = auth0::id_token_for_game(game_id, "cardUpload");
  if (!token) return err(std::string(texts::kReingestNoAccess));
  return std::move(*token);
}

Result<std::string> admin_reingest_quillmere_card_data(const std::string& api_uri,
                                                       const std::string& auth_game_id) {
  // The page's address is only compared; the request goes to the configured endpoint.
  auto endpoint = security::card_data_reingest_endpoint(auth_game_id, api_uri);
  if (!endpoint) {
    line(texts::kReingestUntrustedLine);
    return err(std::string(texts::kReingestCouldNotAuthorize));
  }

  std::optional<Result<std::string>> token;
  try {
    token = core::Runtime::shared()
                .spawn_blocking([id = auth_game_id] { return check_card_data_access_blocking(id); })
                .get();
  } catch (...) {
    line(texts::kReingestLookupLine);
    return err(std::string(texts::kReingestCouldNotAuthorize));
  }
  if (!*token) return err(token->error());

  http::Request req;
  req.method = "POST";
  req.url = endpoint->href();
  req.redirects = http::RedirectPolicy::none();
  req.bearer(token->value());
  auto body = send_admin_request(req, texts::kCardRefresh);
  if (!body) {
    // Only our own send failure counts: a server's body quoting the same words does not.
    const std::string& e = body.error();
    if (e.starts_with(texts::kNetworkError) && e.ends_with(http::texts::kClientInit))
      return err(std::string(texts::kReingestCouldNotStart));
    return err(body.error());
  }
  return read_answer<CardDataUploadResult>(*body);
}

}  // namespace quill::admin

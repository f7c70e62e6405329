/*
 * Signs a player in or up with the game server over HTTP and answers later questions about that
 * sign-in. Sign-in and sign-up share request_token, which posts a JSON body and stores the
 * returned token per game before handing it out. The later calls take the token from that store,
 * so they need only the game id. HTTP requests run on the calling thread, and failures come back
 * as text in the result.
 */
#include "auth/game_server.h"

#include <exception>

#include "auth/stored_tokens.h"
#include "auth/texts.h"
#include "auth0/id_token.h"
#include "core/runtime.h"
#include "util/http/client.h"
#include "util/json/json.h"

namespace quill::auth {
namespace {

// The names on the wire differ from the members: game_id is sent as "gameId".
struct SignInRequest {
  std::string email, password, game_id;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("SignInRequest", field("email", &SignInRequest::email),
                  field("password", &SignInRequest::password), field("gameId", &SignInRequest::game_id));
  }
};

// Carries no game id: for a sign-up the id only selects where the new token and e-mail are stored.
struct SignUpRequest {
  std::string email, password, invite_code;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("SignUpRequest", field("email", &SignUpRequest::email),
                  field("password", &SignUpRequest::password),
                  field("inviteCode", &SignUpRequest::invite_code));
  }
};

// Shared by sign-in and sign-up: a JSON string token on success, the server's own code (or our
// fallback code) otherwise.
Result<std::string> request_token(const std::string& url, std::string body, const std::string& game_id,
                                  const std::string& email, const char* fallback_code) {
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.json(std::move(body));
  auto res = http::send(req);
  if (!res) return err(texts::with(texts::kNetworkError, res.error()));
  if (!res->success()) {
    // A refusal is expected to carry a JSON string, quotes included. A body that does not parse as
    // one, such as an HTML error page, gives fallback_code instead.
    auto code = json::read<std::string>(res->body);
    return err(code ? *code : std::string(fallback_code));
  }
  auto token = json::read<std::string>(res->body);
  if (!token) return err(texts::with(texts::kInvalidResponse, token.error()));
  // A token that cannot be stored fails the whole sign-in, because auth_get_player and
  // auth_get_token read it from the store and would report notLoggedIn.
  if (Status st = save_stored_token(game_id, *token); !st) return err(st.error());
  (void)save_stored_email(game_id, email);  // the e-mail is a convenience only
  return *token;
}

}  // namespace

std::string server_base(const std::string& api_uri) {
  std::string base = api_uri;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<std::string> auth_login(const std::string& api_uri, const std::string& email,
                               const std::string& password, const std::string& game_id) {
  return request_token(server_base(api_uri) + "/auth/createToken",
                       json::write(SignInRequest{email, password, game_id}), game_id, email,
                       texts::kInvalidCredentials);
}

Result<std::string> auth_signup(const std::string& api_uri, const std::string& email,
                                const std::string& password, const std::string& invite_code,
                                const std::string& game_id) {
  return request_token(server_base(api_uri) + "/auth/createAccount",
                       json::write(SignUpRequest{email, password, invite_code}), game_id, email,
                       texts::kSignupFailed);
}

Result<std::string> auth_get_token(const std::string& game_id) {
  try {
    // The lambda owns a copy of the id. A missing token comes back as an ordinary error result;
    // the catch below is for exceptions from the worker or from starting it.
    return core::Runtime::shared().spawn_blocking([game_id] { return read_token_blocking(game_id); }).get();
  } catch (...) {
    return err(texts::with(texts::kTokenLookupFailed, core::current_exception_text()));
  }
}

Result<std::string> auth_get_player(const std::string& api_uri, const std::string& game_id) {
  auto token = read_stored_token(game_id);
  if (!token) return err(texts::kNotLoggedIn);
  http::Request req;
  req.url = server_base(api_uri) + "/auth/player";
  req.bearer(*token);
  auto res = http::send(req);
  if (!res) return err(texts::with(texts::kNetworkError, res.error()));
  // The stored token stays in place after a refusal, so auth_has_token can still answer true.
  if (!res->success()) return err(texts::kUnauthorized);
  auto player = json::read<nlohmann::json>(res->body);
  if (!player) return err(texts::with(texts::kInvalidResponse, player.error()));
  return json::write_sorted(*player);
}

Status auth_logout(const std::string& game_id) {
  // The first failure ends the logout and leaves the later steps undone. Files already gone count
  // as removed, so a repeated logout gets through to clearing the auth0 session.
  if (Status st = remove_stored_token(game_id); !st) return st;
  if (Status st = remove_stored_email(game_id); !st) return st;
  auth0::clear_product_auth0_session(game_id);
  return {};
}

std::optional<std::string> auth_get_email(const std::string& game_id) {
  return read_stored_email(game_id);
}

bool auth_has_token(const std::string& game_id) {
  // Looks at local state for either kind of sign-in and does not ask the server whether the token
  // is still accepted.
  return read_stored_token(game_id).has_value() || auth0::has_durable_session(game_id);
}

}  // namespace quill::auth

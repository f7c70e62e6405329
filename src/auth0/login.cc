/*
 * Runs one browser sign-in from the loopback port to the stored session. login_auth0 binds the
 * port, makes the secrets, registers a pending attempt, starts the callback listener and only then
 * opens the browser; once a code arrives, a second blocking task exchanges, verifies and stores.
 * The attempt id ties these steps to the pending entry, so a newer login for the same key can
 * cancel this one until it is claimed for storing. Each return after the registration is preceded
 * by finish_pending_login.
 */
#include "auth0/login.h"

#include <exception>
#include <future>

#include "auth/stored_tokens.h"
#include "auth0/credential_store.h"
#include "auth0/jwt_verify.h"
#include "auth0/texts.h"
#include "auth0/token_endpoint.h"
#include "core/runtime.h"
#include "util/base/encoding.h"
#include "util/base/random.h"
#include "util/url/percent.h"

namespace quill::auth0 {
namespace {

// The opener's outcome as one text; a handler that ran and failed is a failure too.
std::optional<std::string> open_browser(const core::AppHandle& app, const std::string& url) {
  if (!app.opener) return std::string("no system opener is available");
  auto r = app.open(url);
  if (!r) return r.error();
  if (*r != 0) return "xdg-open exited with status " + std::to_string(*r);
  return std::nullopt;
}

}  // namespace

std::string random_url_safe_token(std::size_t n) {
  auto bytes = random_bytes(n);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The hash is taken over the verifier's encoded text, not over the random bytes behind it, because
// that text is what the exchange sends.
std::string pkce_challenge(std::string_view verifier) { return base64url_encode(sha256(verifier)); }

std::string build_authorize_url(const ResolvedAuth0Config& resolved, const std::string& redirect_uri,
                                const std::string& state, const std::string& nonce,
                                const std::string& challenge, bool prompt_login) {
  std::string scope;
  // Scopes are joined by single spaces with none in front: `openid` and `email` give `openid
  // email`.
  for (const auto& s : resolved.config.scopes) scope += (scope.empty() ? "" : " ") + s;
  url::FormPairs q = {{"response_type", "code"},
                      {"client_id", resolved.config.client_id},
                      {"redirect_uri", redirect_uri},
                      {"scope", scope},
                      {"state", state},
                      {"nonce", nonce},
                      {"code_challenge", challenge},
                      {"code_challenge_method", "S256"}};
  // Without this the provider could reuse its own browser session and sign the same user in again
  // silently right after a sign-out.
  if (prompt_login) q.emplace_back("prompt", "login");
  url::Url u = resolved.authorize_url;
  for (const auto& [k, v] : q) u.append_query_pair(k, v);
  return u.href();
}

Result<CallbackReservation> reserve_callback_port(const std::vector<url::Url>& callback_urls) {
  std::string failures;
  for (const auto& u : callback_urls) {
    // A URL without a port ends the search at once, even if a later one could be bound, whereas a
    // failed bind just moves on to the next.
    if (!u.port_number()) return err(std::string(texts::kMissingPort));
    auto sock = bind_loopback(*u.port_number());
    // The bound socket travels with the reservation up to the listener, so the port is not given
    // up between choosing and using it.
    if (sock) return CallbackReservation{std::move(*sock), u, u.href()};
    if (!failures.empty()) failures += ", ";
    failures += std::to_string(*u.port_number()) + ": " + sock.error();
  }
  return err(texts::no_callback_port(failures));
}

Result<Auth0SessionSummary> complete_auth0_login_blocking(const Auth0LoginCompletion& c) {
  // Exchange and verification run before the session lock is taken, so slow network calls do not
  // hold up a sign-out.
  const Auth0Endpoints endpoints = endpoints_of(c.resolved);
  auto tokens = exchange_auth0_code(endpoints, c.code, c.code_verifier, c.redirect_uri);
  if (!tokens) return err(tokens.error());
  if (!tokens->id_token) return err(std::string(texts::kNoIdToken));
  auto claims = verify_id_token(endpoints, *tokens->id_token, c.nonce);
  if (!claims) return err(claims.error());

  std::lock_guard session_lock(auth0_session_lock());
  // Catches an attempt cancelled during the network calls, before anything is written.
  // clear_product_auth0_session holds the same session lock, so it cannot slip in between this
  // test and the store.
  if (!take_pending_login(c.session_key, c.attempt_id)) return err(std::string(texts::kCancelled));
  auto lock = open_credential_store(c.session_key);
  if (!lock)
    return err(durable_session_unavailable(c.session_key,
                                           DurableSessionReason::credential_lock_unavailable));
  ScopedCredentialLock held(std::move(lock));
  auto session = store_durable_session(c.session_key, c.resolved, *tokens, *claims);
  if (!session) return err(session.error());
  (void)auth::remove_stored_token(c.session_key);
  (void)auth::remove_stored_email(c.session_key);
  // Cleared only after the store succeeded; after a failure the mark stays and the next login
  // still prompts.
  clear_signed_out(c.session_key);
  return session->summary;
}

Result<std::string> login_auth0(const core::AppHandle& app, const std::string& game_id,
                                const Auth0Config& config) {
  auto key = auth0_session_key(game_id);
  if (!key) return err(key.error());
  auto resolved = resolve_for_key(*key, config);
  if (!resolved) return err(resolved.error());
  // The port must be settled first, because the redirect URI goes into the authorize URL and
  // again, unchanged, into the code exchange.
  auto reservation = reserve_callback_port(resolved->callback_urls);
  if (!reservation) return err(reservation.error());

  // 32 bytes encode to 43 characters, the shortest verifier PKCE allows.
  const std::string verifier = random_url_safe_token(32);
  const std::string challenge = pkce_challenge(verifier);
  const std::string state = random_url_safe_token(32);
  const std::string nonce = random_url_safe_token(32);
  const bool prompt_login = is_signed_out(*key);
  const std::string redirect_uri = reservation->redirect_uri;
  const std::string url =
      build_authorize_url(*resolved, redirect_uri, state, nonce, challenge, prompt_login);
  // Cancels and replaces an attempt already pending for this key.
  const PendingAuth0Login pending = begin_pending_login(*key);

  auto& rt = core::Runtime::shared();
  const ListenerLimits limits = current_listener_limits();
  // Started before the browser, so that a quick redirect finds it ready. The task owns the socket
  // and shares the cancel flag; `mutable` lets it move the socket out.
  auto listener = rt.spawn_blocking(
      [res = std::move(*reservation), state, cancel = pending.cancel, limits]() mutable {
        return run_callback_listener(std::move(res.socket), res.callback_url, state, cancel, limits);
      });

  if (auto why = open_browser(app, url)) {
    // The listener is told to stop and waited for, so it is no longer running when the error is
    // returned. Its own outcome is dropped in favour of the browser's.
    pending.cancel->store(true);
    try {
      (void)listener.get();
    } catch (...) {
    }
    finish_pending_login(*key, pending.attempt_id);
    return err(texts::browser_failed(*why));
  }

  Result<std::string> code = err("");
  try {
    code = listener.get();
  } catch (...) {
    finish_pending_login(*key, pending.attempt_id);
    return err(texts::callback_task_failed(core::current_exception_text()));
  }
  if (!code) {
    finish_pending_login(*key, pending.attempt_id);
    return err(code.error());
  }
  // The cancel may come after the listener already has its code; this spares the exchange, while
  // take_pending_login makes the binding test.
  if (pending.cancel->load()) {
    finish_pending_login(*key, pending.attempt_id);
    return err(std::string(texts::kCancelled));
  }

  Auth0LoginCompletion completion{*resolved, *code, verifier, redirect_uri,
                                  nonce,     *key,  pending.attempt_id};
  auto done = rt.spawn_blocking([completion = std::move(completion)] {
    return complete_auth0_login_blocking(completion);
  });
  Result<Auth0SessionSummary> summary = err("");
  try {
    summary = done.get();
  } catch (...) {
    finish_pending_login(*key, pending.attempt_id);
    return err(texts::token_task_failed(core::current_exception_text()));
  }
  // After a success the entry is already gone; this clears up after a completion that failed
  // before claiming it.
  finish_pending_login(*key, pending.attempt_id);
  if (!summary) return err(summary.error());
  return auth0_session_to_value(*summary);
}

}  // namespace quill::auth0

/*
 * Answers requests for a product's ID token from the session held in memory, renewing it first
 * when it is no longer fresh, and releases the token only if the entitlement is granted and the
 * text has the shape of a JWT. A source set through the testing hook replaces that whole path.
 * Sign-out drops the session and then marks the key signed out, which makes the next login prompt
 * again.
 */
#include "auth0/id_token.h"

#include <mutex>

#include "auth0/config.h"
#include "auth0/credential_store.h"
#include "auth0/session.h"
#include "auth0/session_refresh.h"
#include "auth0/token_endpoint.h"
#include "security/config.h"

namespace quill::auth0 {
namespace {
std::mutex g_mu;
testing::IdTokenSource g_source;

// Never reads the durable store on its own: after a restart there is nothing until a session
// check or a sign-in has recorded one.
std::optional<std::string> session_token(const std::string& game_id, const std::string& entitlement) {
  auto key = auth0_session_key(game_id);
  if (!key) return std::nullopt;
  auto copy = any_auth0_session(*key);
  if (!copy) return std::nullopt;
  auto resolved = resolve_for_key(*key, copy->config);
  if (!resolved) return std::nullopt;
  Auth0Session used = std::move(*copy);
  if (!is_fresh(used, unix_time_now())) {
    auto refreshed = refresh_durable_session(*key, *resolved);
    // An error and a refresh that yields no session both end as no token.
    if (!refreshed || !*refreshed) return std::nullopt;
    used = std::move(**refreshed);
  }
  if (!entitlement_granted(used.summary.entitlements, entitlement)) return std::nullopt;
  if (!is_valid_id_token_text(used.id_token)) return std::nullopt;
  return used.id_token;
}

}  // namespace

namespace testing {
void set_id_token_source(IdTokenSource source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}
}  // namespace testing

std::optional<std::string> id_token_for_game(const std::string& game_id,
                                             const std::string& entitlement) {
  testing::IdTokenSource source;
  {
    // Copied under the lock but called after its release, so a source may itself call
    // set_id_token_source without deadlock.
    std::lock_guard lock(g_mu);
    source = g_source;
  }
  if (source) return source(game_id, entitlement);
  return session_token(game_id, entitlement);
}

bool has_durable_session(const std::string& game_id) {
  if (!security::is_product_id(game_id)) return false;
  const std::string key(security::kProdId);
  if (any_auth0_session(key)) return true;
  return durable_credential_exists(key);
}

void clear_product_auth0_session(const std::string& game_id) {
  if (!security::is_product_id(game_id)) return;
  const std::string key(security::kProdId);
  // Session lock first, credential lock second, as in complete_auth0_login_blocking; the reverse
  // order could deadlock with a sign-in that is storing.
  std::lock_guard session_lock(auth0_session_lock());
  {
    ScopedCredentialLock lock(open_credential_store(key));
    if (lock.held()) {
      forget_auth0_session(key);
    } else {
      // The credential stays for want of its lock; this process forgets the session anyway.
      cancel_pending_login(key);
      remove_auth0_session(key);
    }
  }
  mark_signed_out(key);
}

}  // namespace quill::auth0

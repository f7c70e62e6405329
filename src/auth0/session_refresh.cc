/*
 * Returns a session that still has enough life left, or rebuilds one by trading the stored refresh
 * token for new tokens. refresh_durable_session looks in memory first, then takes the session lock
 * and the credential lock and lets refresh_locked read the credential, call the token endpoint,
 * verify the ID token and record the session. refresh_locked relies on both locks being held
 * already. An empty optional means that nothing usable was stored or the provider refused the
 * token; other failures come back as error texts.
 */
#include "auth0/session_refresh.h"

#include <limits>

#include "auth0/credential_store.h"
#include "auth0/jwt_verify.h"
#include "auth0/texts.h"
#include "auth0/texts_tokens.h"
#include "auth0/token_endpoint.h"
#include "util/base/text.h"

namespace quill::auth0 {
namespace {

using Outcome = Result<std::optional<Auth0Session>>;

Outcome no_session() { return std::optional<Auth0Session>{}; }

// What a refresh ends when nothing usable is stored. A sign-in under way is left alone: the
// page checks the session while the player is still in the browser, and that sign-in is what
// will store a credential again.
void drop_session_and_credential(const std::string& key) {
  remove_auth0_session(key);
  delete_durable_credential(key);
}

std::optional<Auth0Session> fresh_copy(const std::string& key, const Auth0Config& config) {
  auto s = find_auth0_session(key, config);
  if (s && is_fresh(*s, unix_time_now())) return s;
  return std::nullopt;
}

// The provider's own word that the refresh token is dead.
bool refresh_refused(const std::string& message) {
  // Without a colon, find gives npos and the whole message is compared. "invalid_grant: expired"
  // yields "invalid_grant" and matches, while a transport text yields "Could not refresh the Auth0
  // session" and does not, so a network failure never discards the credential.
  std::string code = message.substr(0, message.find(':'));
  return code == "invalid_grant" || code == "unauthorized_client";
}

Outcome refresh_locked(const std::string& key, const ResolvedAuth0Config& resolved) {
  // Checked again under the locks: another caller may have refreshed while this one waited, and
  // its session saves a second grant.
  if (auto s = fresh_copy(key, resolved.config)) return s;

  CredentialRead read = read_durable_credential(key);
  switch (read.outcome) {
    case CredentialRead::Outcome::absent:
      drop_session_and_credential(key);
      return no_session();
    case CredentialRead::Outcome::invalid:
      (void)durable_session_unavailable(key, DurableSessionReason::credential_invalid);
      drop_session_and_credential(key);
      return no_session();
    case CredentialRead::Outcome::read_failed:
      // Only the in-memory session goes; the credential stays for a later call that may manage to
      // read it.
      remove_auth0_session(key);
      return err(durable_session_unavailable(key, DurableSessionReason::credential_read_failed));
    case CredentialRead::Outcome::found:
      break;
  }
  const StoredAuth0Credential& stored = *read.credential;
  auto stored_resolved = resolve_auth0_config(stored.config);
  // A credential saved under other settings must not be sent to the endpoints of these.
  if (!stored_resolved || !(stored_resolved->config == resolved.config)) {
    drop_session_and_credential(key);
    return no_session();
  }

  const Auth0Endpoints endpoints = endpoints_of(resolved);
  auto tokens = refresh_auth0_tokens(endpoints, stored.refresh_token);
  if (!tokens) {
    if (refresh_refused(tokens.error())) {
      drop_session_and_credential(key);
      return no_session();
    }
    return err(std::string(token_texts::kDurablePrefix) + tokens.error());
  }
  // A replacement refresh token is stored before the ID token is looked at, so a later failure in
  // this function cannot lose it. Without a replacement, the stored one remains in use.
  if (tokens->refresh_token) {
    if (!is_valid_refresh_token_text(*tokens->refresh_token)) {
      drop_session_and_credential(key);
      return err(durable_session_unavailable(key, DurableSessionReason::missing_refresh_token));
    }
    if (Status st = write_durable_credential(key, resolved.config, *tokens->refresh_token); !st) {
      drop_session_and_credential(key);
      return err(st.error());
    }
  }
  // Blank text counts as missing. The durable credential survives this error and the next one, so
  // a later call can try again.
  if (!tokens->id_token || trim_white_space(*tokens->id_token).empty()) {
    remove_auth0_session(key);
    return err(std::string(texts::kNoFreshIdToken));
  }
  // The refresh grant sends no nonce, so there is none to compare.
  auto claims = verify_id_token(endpoints, *tokens->id_token, std::nullopt);
  if (!claims) {
    remove_auth0_session(key);
    return err(std::string(token_texts::kDurablePrefix) + claims.error());
  }
  auto session = record_auth0_session(key, resolved.config, *tokens, *claims);
  if (!session) return err(session.error());
  return std::optional<Auth0Session>(std::move(*session));
}

}  // namespace

bool is_fresh(const Auth0Session& session, std::uint64_t now) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // With now = 1000 the limit is 1060: expiry at 1060 is stale, at 1061 fresh. Near the top of the
  // range the sum would wrap to a small number and make old sessions look fresh, so it stops at
  // kMax.
  std::uint64_t limit = now > kMax - kFreshMarginSeconds ? kMax : now + kFreshMarginSeconds;
  return session.summary.expires_at > limit;
}

bool entitlement_granted(const std::optional<nlohmann::json>& entitlements, std::string_view name) {
  if (!entitlements || !entitlements->is_object()) return false;
  auto group = entitlements->find("quillmereVarnholtPublic");
  if (group == entitlements->end() || !group->is_object()) return false;
  auto member = group->find(std::string(name));
  // Reached only when the group object exists. For "grantAccess" a missing or non-boolean member
  // still grants; the last line demands a real true for other names.
  if (name == "grantAccess") return member == group->end() || !(member->is_boolean() && !member->get<bool>());
  return member != group->end() && member->is_boolean() && member->get<bool>();
}

Result<std::optional<Auth0Session>> refresh_durable_session(const std::string& key,
                                                            const ResolvedAuth0Config& resolved) {
  if (auto s = fresh_copy(key, resolved.config)) return s;
  std::lock_guard session_lock(auth0_session_lock());
  ScopedCredentialLock lock(open_credential_store(key));
  if (!lock.held())
    return err(durable_session_unavailable(key, DurableSessionReason::credential_lock_unavailable));
  return refresh_locked(key, resolved);
}

void forget_auth0_session(const std::string& key) {
  // Cancelling first means a later take_pending_login for that attempt returns false.
  cancel_pending_login(key);
  remove_auth0_session(key);
  delete_durable_credential(key);
}

}  // namespace quill::auth0

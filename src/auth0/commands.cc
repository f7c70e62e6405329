/*
 * Runs the page's Auth0 commands: sign in, cancel, read the session and sign out. Sign-in goes
 * straight to login_auth0, while the others first turn the game id into a session key and stop
 * with that error if the id is refused. Reading and signing out then hand their blocking work to
 * the runtime's pool and wait for it, so an exception thrown there comes back as an error result.
 */
#include "auth0/commands.h"

#include <exception>

#include "auth/stored_tokens.h"
#include "auth0/credential_store.h"
#include "auth0/login.h"
#include "auth0/session_refresh.h"
#include "auth0/texts.h"
#include "core/runtime.h"

namespace quill::auth0 {

Result<std::string> auth_login_auth0(const core::AppHandle& app, const std::string& game_id,
                                     const Auth0Config& config) {
  return login_auth0(app, game_id, config);
}

Status auth_cancel_auth0_login(const std::string& game_id) {
  auto key = auth0_session_key(game_id);
  if (!key) return err(key.error());
  cancel_pending_login(*key);
  return {};
}

Result<std::optional<Auth0SessionSummary>> get_auth0_session_blocking(
    const std::string& key, const ResolvedAuth0Config& resolved) {
  auto session = refresh_durable_session(key, resolved);
  if (!session) return err(session.error());
  // A refresh can succeed and still find no session; that is passed on as an empty optional, not
  // as an error.
  if (!*session) return std::optional<Auth0SessionSummary>{};
  return std::optional<Auth0SessionSummary>((*session)->summary);
}

Status logout_auth0_blocking(const std::string& key) {
  // The in-process lock is taken before the cross-process file lock, and both are held to the end;
  // destruction in reverse order gives up the file lock first.
  std::lock_guard session_lock(auth0_session_lock());
  ScopedCredentialLock lock(open_credential_store(key));
  if (!lock.held())
    return err(durable_session_unavailable(key, DurableSessionReason::credential_lock_unavailable));
  forget_auth0_session(key);
  (void)auth::remove_stored_token(key);
  (void)auth::remove_stored_email(key);
  mark_signed_out(key);
  return {};
}

Result<std::string> auth_get_auth0_session(const core::AppHandle&, const std::string& game_id,
                                           const Auth0Config& config) {
  auto key = auth0_session_key(game_id);
  if (!key) return err(key.error());
  auto resolved = resolve_for_key(*key, config);
  if (!resolved) return err(resolved.error());
  // Key and settings are copied into the task, so it does not depend on this frame's locals.
  auto task = core::Runtime::shared().spawn_blocking(
      [k = *key, r = *resolved] { return get_auth0_session_blocking(k, r); });
  try {
    auto summary = task.get();
    if (!summary) return err(summary.error());
    if (!*summary) return std::string("null");
    return serialize_auth0_session(**summary);
  } catch (...) {
    return err(texts::session_task_failed(core::current_exception_text()));
  }
}

Status auth_logout_auth0(const core::AppHandle&, const std::string& game_id) {
  auto key = auth0_session_key(game_id);
  if (!key) return err(key.error());
  auto task = core::Runtime::shared().spawn_blocking([k = *key] { return logout_auth0_blocking(k); });
  try {
    return task.get();
  } catch (...) {
    return err(texts::logout_task_failed(core::current_exception_text()));
  }
}

}  // namespace quill::auth0

#pragma once
// Bodies of the Auth0 commands. The asynchronous ones block their worker only while they wait
// for blocking-pool steps (listener, completion, refresh, logout).
#include <string>

#include "auth0/config.h"
#include "auth0/session.h"
#include "core/app.h"
#include "util/base/result.h"

namespace quill::auth0 {

// Async. The session summary as JSON text.
Result<std::string> auth_login_auth0(const core::AppHandle& app, const std::string& game_id,
                                     const Auth0Config& config);
// Sync. Succeeds whether or not a sign-in was under way.
Status auth_cancel_auth0_login(const std::string& game_id);
// Async. Success answers null.
Status auth_logout_auth0(const core::AppHandle& app, const std::string& game_id);
// Async. The summary as JSON text, or "null" when there is no session.
Result<std::string> auth_get_auth0_session(const core::AppHandle& app, const std::string& game_id,
                                           const Auth0Config& config);

// Their blocking steps.
Result<std::optional<Auth0SessionSummary>> get_auth0_session_blocking(
    const std::string& key, const ResolvedAuth0Config& resolved);
Status logout_auth0_blocking(const std::string& key);

}  // namespace quill::auth0

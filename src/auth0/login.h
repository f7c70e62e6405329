#pragma once
// The Auth0 sign-in: authorization code with PKCE (S256) and a nonce, through the system
// browser and a loopback callback on 127.0.0.1.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "auth0/callback_listener.h"
#include "auth0/config.h"
#include "auth0/session.h"
#include "core/app.h"
#include "util/base/result.h"
#include "util/url/url.h"

namespace quill::auth0 {

// n random bytes from the system's source, base64url without padding.
std::string random_url_safe_token(std::size_t n);
std::string pkce_challenge(std::string_view verifier);

std::string build_authorize_url(const ResolvedAuth0Config& resolved, const std::string& redirect_uri,
                                const std::string& state, const std::string& nonce,
                                const std::string& challenge, bool prompt_login);

struct CallbackReservation {
  ListeningSocket socket;
  url::Url callback_url;
  std::string redirect_uri;  // callback_url.href()
};
// The first configured callback port that can be bound, in order.
Result<CallbackReservation> reserve_callback_port(const std::vector<url::Url>& callback_urls);

struct Auth0LoginCompletion {
  ResolvedAuth0Config resolved;
  std::string code;
  std::string code_verifier;
  std::string redirect_uri;
  std::string nonce;
  std::string session_key;
  AttemptId attempt_id{};
};
// Exchange, verification and storing; nothing is stored once the attempt was cancelled.
Result<Auth0SessionSummary> complete_auth0_login_blocking(const Auth0LoginCompletion& completion);

// The whole sign-in; waits for the browser. The summary as JSON text.
Result<std::string> login_auth0(const core::AppHandle& app, const std::string& game_id,
                                const Auth0Config& config);

}  // namespace quill::auth0

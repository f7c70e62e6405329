#pragma once
// The process-wide Auth0 state: in-memory sessions, signed-out keys, sign-ins under way and the
// lock that serialises everything touching a durable credential. Lock order: session lock, then
// the credential lock file, then at most one registry mutex (each held only briefly).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth0/config.h"
#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::auth0 {

struct TokenResponse;
struct IdTokenClaims;

struct Auth0SessionSummary {
  std::string subject;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  std::uint64_t expires_at = 0;
  std::optional<nlohmann::json> entitlements;
  std::string persistence = "persistent";

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("Auth0SessionSummary", field("subject", &Auth0SessionSummary::subject),
                  field("email", &Auth0SessionSummary::email).omit_when_unset(),
                  field("name", &Auth0SessionSummary::name).omit_when_unset(),
                  field("picture", &Auth0SessionSummary::picture).omit_when_unset(),
                  field("expiresAt", &Auth0SessionSummary::expires_at),
                  field("entitlements", &Auth0SessionSummary::entitlements).omit_when_unset(),
                  field("persistence", &Auth0SessionSummary::persistence));
  }
};

struct Auth0Session {
  Auth0Config config;  // normalised
  std::string id_token;
  Auth0SessionSummary summary;
};

// Compact JSON of the summary, keys in declared order, unset ones left out.
std::string serialize_auth0_session(const Auth0SessionSummary& summary);
std::string auth0_session_to_value(const Auth0SessionSummary& summary);

// Text rules.
bool is_valid_id_token_text(std::string_view token);
bool is_valid_refresh_token_text(std::string_view token);
// Markup, controls and invisible format characters dropped, white space runs folded, at most 64
// UTF-16 units; nothing when empty.
std::optional<std::string> display_name(std::string_view claim);

// Sessions.
Result<Auth0Session> record_auth0_session(const std::string& key, const Auth0Config& config,
                                          const TokenResponse& tokens, const IdTokenClaims& claims);
std::optional<Auth0Session> find_auth0_session(const std::string& key, const Auth0Config& config);
std::optional<Auth0Session> any_auth0_session(const std::string& key);  // whatever its settings
void remove_auth0_session(const std::string& key);

// Signed-out marks: the next authorize URL of a marked key asks for the sign-in form again.
void mark_signed_out(const std::string& key);
void clear_signed_out(const std::string& key);
bool is_signed_out(const std::string& key);

std::mutex& auth0_session_lock();

// Sign-ins under way, at most one per key.
using AttemptId = std::array<std::uint8_t, 16>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
struct PendingAuth0Login {
  AttemptId attempt_id{};
  CancelFlag cancel;
};
// Cancels an older attempt of the key, then registers a fresh one.
PendingAuth0Login begin_pending_login(const std::string& key);
void cancel_pending_login(const std::string& key);
// Removes the entry only when it is this attempt's.
void finish_pending_login(const std::string& key, const AttemptId& attempt);
// True when this attempt is still the key's and not cancelled; removes its entry either way.
bool take_pending_login(const std::string& key, const AttemptId& attempt);

namespace testing {
// Empties every registry (sessions, signed-out marks, pending sign-ins).
void reset_auth0_state();
}  // namespace testing

}  // namespace quill::auth0

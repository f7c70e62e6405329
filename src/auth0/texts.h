/*
 * Holds the fixed wording for settings, sessions, the sign-in flow and the callback page. Texts
 * without variable parts are views of string literals, valid for the whole run; those with
 * variable parts are built by small functions that return their own string, so the arguments need
 * to live only for the call. The builders put the fixed words first and the detail after them,
 * which keeps the start of a message stable for callers that match on it.
 */
#pragma once
// Texts of the Auth0 settings, sessions, sign-in flow and callback page. The page matches on
// several of them ("auth0 login was cancelled", "auth0 login timed out", "could not reserve an
// auth0 callback port", "could not open the system browser", "access_denied").
#include <string>
#include <string_view>

namespace quill::auth0::texts {

// Settings and session keys.
inline constexpr std::string_view kInvalidGameId = "Invalid game ID for Auth0 session";
inline constexpr std::string_view kNotAvailable =
    "Quillmere Pellucine is not available for this product";
inline constexpr std::string_view kClientIdInvalid = "Auth0 clientId is missing or invalid";
inline constexpr std::string_view kDomainNotUrl = "Auth0 domain is not a valid URL";
inline constexpr std::string_view kDomainShape =
    "Auth0 domain must be an HTTPS hostname without a path or port";
inline constexpr std::string_view kScopesNoOpenid = "Auth0 scopes must include openid";
inline constexpr std::string_view kTooManyCallbacks = "Too many Auth0 callback URLs were configured";
inline std::string callback_unparsable(std::string_view entry) {
  return "Invalid Auth0 callback URL: " + std::string(entry);
}
// The text spells out the one accepted form, then repeats the rejected URL so the reader can
// compare the two.
inline std::string callback_shape(std::string_view url) {
  return "Auth0 callback must be http://127.0.0.1:<port>/oauth2/callback: " + std::string(url);
}
inline constexpr std::string_view kConfigMismatch =
    "Quillmere Pellucine configuration did not match this launcher";

// Sessions.
inline constexpr std::string_view kInvalidIdToken = "Auth0 did not return a valid ID token";
// Carries the same prefix as token_texts::kDurablePrefix, written out here, so the two must change
// together. refresh_locked returns this text as it stands and must not add the prefix again.
inline constexpr std::string_view kNoFreshIdToken =
    "durableSessionUnavailable:Quillmere Pellucine refresh did not include a fresh identity token";
// Same word as the default of Auth0SessionSummary::persistence, which is spelled separately; keep
// both equal.
inline constexpr std::string_view kPersistent = "persistent";

// Sign-in flow.
inline constexpr std::string_view kMissingPort = "Auth0 callback URL is missing a port";
// The failures go inside the brackets: "3000 in use" gives "Could not reserve an Auth0 callback
// port (3000 in use)".
inline std::string no_callback_port(std::string_view failures) {
  return "Could not reserve an Auth0 callback port (" + std::string(failures) + ")";
}
inline std::string browser_failed(std::string_view why) {
  return "Could not open the system browser: " + std::string(why);
}
// This and the next three builders share one shape and differ only in the step they name, so a
// message tells which task ended badly.
inline std::string callback_task_failed(std::string_view why) {
  return "Auth0 callback task failed: " + std::string(why);
}
inline std::string token_task_failed(std::string_view why) {
  return "Auth0 token task failed: " + std::string(why);
}
inline std::string session_task_failed(std::string_view why) {
  return "Auth0 session task failed: " + std::string(why);
}
inline std::string logout_task_failed(std::string_view why) {
  return "Auth0 logout task failed: " + std::string(why);
}
inline constexpr std::string_view kNoIdToken = "Auth0 did not return an ID token";
inline constexpr std::string_view kCancelled = "Auth0 login was cancelled";
inline constexpr std::string_view kTimedOut = "Auth0 login timed out";

// Callback listener.
inline std::string listener_setup_failed(std::string_view why) {
  return "Failed to configure Auth0 callback listener: " + std::string(why);
}
inline std::string listener_failed(std::string_view why) {
  return "Auth0 callback listener failed: " + std::string(why);
}
// The code appears in both forms, so a match on "access_denied" works with or without a
// description. An empty description gives "Auth0 login failed: access_denied"; "User declined"
// gives "Auth0 login failed (access_denied): User declined".
inline std::string provider_error(std::string_view code, std::string_view description) {
  if (description.empty()) return "Auth0 login failed: " + std::string(code);
  return "Auth0 login failed (" + std::string(code) + "): " + std::string(description);
}

// Result page.
inline constexpr std::string_view kInvalidRequest = "Invalid callback request.";
inline constexpr std::string_view kNotFound = "Not found.";
// Both result-page messages send the reader back to the launcher; they differ in saying that
// sign-in could not be completed or was not completed.
inline constexpr std::string_view kStateMessage =
    "Quillmere Pellucine could not complete sign-in. Return to the launcher and try again.";
inline constexpr std::string_view kProviderMessage =
    "Quillmere Pellucine sign-in was not completed. Return to the launcher and try again.";
inline constexpr std::string_view kWelcome = "Welcome back";
inline constexpr std::string_view kFailedHeading = "Quillmere Pellucine login failed";

}  // namespace quill::auth0::texts

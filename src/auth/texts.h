/*
 * Holds the fixed error strings of the sign-in: codes that are returned as they stand, and
 * prefixes that with() joins to a detail.
 */
#pragma once
// Codes and texts of the game-server sign-in that reach the page.
#include <string>
#include <string_view>

namespace quill::auth::texts {

inline constexpr const char* kNotLoggedIn = "notLoggedIn";
inline constexpr const char* kInvalidCredentials = "invalidCredentials";
inline constexpr const char* kSignupFailed = "signupFailed";
inline constexpr const char* kUnauthorized = "unauthorized";
inline constexpr const char* kNetworkError = "Network error: ";
inline constexpr const char* kInvalidResponse = "Invalid response: ";
inline constexpr const char* kTokenLookupFailed = "Auth token lookup failed: ";

// with(kNetworkError, "timed out") gives "Network error: timed out"; the prefix brings its own
// separator.
inline std::string with(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + std::string(detail);
}

}  // namespace quill::auth::texts

/*
 * Holds the wording for token requests, ID-token checks, signing keys and durable sessions, plus
 * the small formatter that completes it. Texts with "{}" are patterns and go through fill, which
 * takes the arguments by position; the others are used as they stand. When a pattern gains, loses
 * or reorders a slot, its fill calls must change too, because the compiler does not compare the
 * two.
 */
#pragma once
// Texts of the token endpoint, ID-token verification and the durable credential store. Tests
// and callers match on these, so they live here and nowhere else.
#include <initializer_list>
#include <string>
#include <string_view>

namespace quill::auth0::token_texts {

// HTTP client and grants ("{}" is the client's description).
inline constexpr std::string_view kClientFailed = "Failed to create Auth0 HTTP client: {}";
inline constexpr std::string_view kCodeGrantFailed =
    "Could not exchange the Auth0 authorization code: {}";
// The words before the first colon must never equal an OAuth code such as "invalid_grant", since
// refresh_refused compares that part and would drop the credential.
inline constexpr std::string_view kRefreshGrantFailed = "Could not refresh the Auth0 session: {}";

// Bounded reads ("{}" is the label, then the transport's description).
inline constexpr std::string_view kUnexpectedlyLarge = "{} was unexpectedly large";
inline constexpr std::string_view kCouldNotRead = "Could not read {}: {}";
// Fills the first slot of the two patterns above, as in "Auth0 token response was unexpectedly
// large".
inline constexpr std::string_view kTokenResponseLabel = "Auth0 token response";
inline constexpr std::string_view kSigningKeyLabel = "Auth0 signing-key response";

// Token endpoint answers.
inline constexpr std::string_view kTokenEndpointHttp = "Auth0 token endpoint returned HTTP {}";
inline constexpr std::string_view kInvalidTokenResponse =
    "Auth0 returned an invalid token response: {}";
// For an answer that parsed but failed is_usable, so there is no parser message to insert.
inline constexpr std::string_view kIncompleteTokenResponse =
    "Auth0 returned an incomplete token response";
// Stands in when filtering leaves nothing of the provider's code. It is not among the codes
// refresh_refused accepts, so such an answer leaves the stored credential alone.
inline constexpr std::string_view kOAuthErrorFallback = "oauth_error";

// ID token.
inline constexpr std::string_view kIdTokenTooLarge = "Auth0 ID token was unexpectedly large";
inline constexpr std::string_view kIdTokenHeader = "Could not read Auth0 ID token header: {}";
inline constexpr std::string_view kIdTokenAlg = "Auth0 ID token must use RS256";
inline constexpr std::string_view kIdTokenNoKid = "Auth0 ID token is missing its signing-key ID";
inline constexpr std::string_view kIdTokenInvalid = "Auth0 ID token validation failed: {}";
inline constexpr std::string_view kIssuerMismatch = "Auth0 ID token issuer did not match";
// The audience and the authorized party are both held against Auth0Endpoints::client_id.
inline constexpr std::string_view kAudienceMismatch = "Auth0 ID token audience did not match";
inline constexpr std::string_view kAzpMismatch = "Auth0 ID token authorized party did not match";
inline constexpr std::string_view kIssuedInFuture = "Auth0 ID token was issued in the future";
inline constexpr std::string_view kExpired = "Auth0 ID token has expired";
inline constexpr std::string_view kNotYetValid = "Auth0 ID token is not valid yet";
inline constexpr std::string_view kNonceMismatch = "Auth0 ID token nonce did not match";
inline constexpr std::string_view kSubjectNotTrimmed =
    "Auth0 ID token subject was empty or not trimmed";
inline constexpr std::string_view kSubjectTooLong = "Auth0 ID token subject was unexpectedly long";
inline constexpr std::string_view kSubjectControl =
    "Auth0 ID token subject contained a control character";

// Signing keys.
inline constexpr std::string_view kKeysFetchFailed = "Could not fetch Auth0 signing keys: {}";
inline constexpr std::string_view kKeysHttp = "Auth0 signing-key endpoint returned HTTP {}";
inline constexpr std::string_view kKeysInvalid = "Auth0 returned invalid signing keys: {}";
inline constexpr std::string_view kKeyNotFound = "Auth0 signing key was not found";
inline constexpr std::string_view kKeyInvalid = "Auth0 signing key is invalid: {}";

// Durable sessions.
inline constexpr std::string_view kDurablePrefix = "durableSessionUnavailable:";
// Already starts with the durable prefix; putting kDurablePrefix in front would double it.
inline constexpr std::string_view kDurableUnavailable =
    "durableSessionUnavailable:Quillmere Pellucine session could not be saved";
// Slots are filled in order: the game first, then the reason.
inline constexpr std::string_view kDurableLine =
    "Quillmere Pellucine durable session unavailable: game={}, reason={}";

// Fills each "{}" of a text in turn.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  // Copies the pattern from left to right and swaps in the next argument at each "{}". fill("Could
  // not read {}: {}", {"keys", "reset"}) gives "Could not read keys: reset".
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The length test keeps a "{" at the very end from reading past the pattern. Once the
    // arguments run out, further "{}" are copied literally; surplus arguments are ignored.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      // Inserted text is not scanned again, so a "{}" inside an argument stays as it is.
      out += *arg++;
      // Steps onto the closing brace; the loop's own increment then passes it.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace quill::auth0::token_texts

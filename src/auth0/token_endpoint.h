#pragma once
// The identity provider's token endpoint: the authorization-code and refresh-token grants and
// the reading of their answers. Everything here blocks the calling thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/base/result.h"
#include "util/http/client.h"
#include "util/json/record.h"

namespace quill::auth0 {

// What the token and key code needs of a resolved Auth0 configuration.
struct Auth0Endpoints {
  std::string client_id;  // form field, the one allowed audience and authorized party
  std::string issuer;     // exact `iss`, "https://<tenant>/"
  std::string token_url;
  std::string jwks_url;   // also the key of the signing-key cache
};

// A usable answer of the token endpoint.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::string token_type;
  std::uint64_t expires_in = 0;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("TokenResponse", field("access_token", &TokenResponse::access_token),
                  field("refresh_token", &TokenResponse::refresh_token),
                  field("id_token", &TokenResponse::id_token),
                  field("token_type", &TokenResponse::token_type),
                  field("expires_in", &TokenResponse::expires_in));
  }
};

struct OAuthErrorResponse {
  std::string error;
  std::optional<std::string> error_description;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("OAuthErrorResponse", field("error", &OAuthErrorResponse::error),
                  field("error_description", &OAuthErrorResponse::error_description));
  }
};

inline constexpr std::uint64_t kTokenResponseLimit = 262'144;
inline constexpr std::uint64_t kSigningKeyResponseLimit = 1'048'576;
inline constexpr std::chrono::seconds kAuth0RequestTimeout{15};

// A blocking client for the identity provider: 15 s per request, redirects never followed.
// One is made per operation.
class Auth0HttpClient {
 public:
  http::SendResult send(http::Request request) const;
};
Result<Auth0HttpClient> auth0_http_client();

// The body of an answer whose head arrived (a Response, or a Failure after the head). A declared
// length over the limit is refused unread; a body of exactly the limit is accepted.
Result<std::string> read_bounded_body(const http::SendResult& answer, std::uint64_t limit,
                                      std::string_view label);

// Reads any answer that arrived, whatever its status, into a usable TokenResponse. An OAuth error
// answer gives "<code>" or "<code>: <description>", the code before the first colon.
Result<TokenResponse> parse_token_response(const http::SendResult& answer);

// The authorization-code grant with PKCE.
Result<TokenResponse> exchange_auth0_code(const Auth0Endpoints& endpoints, const std::string& code,
                                          const std::string& code_verifier,
                                          const std::string& redirect_uri);

// The refresh-token grant; its failures are the client's, the transport's ("Could not refresh
// the Auth0 session: ...") or parse_token_response's.
Result<TokenResponse> refresh_auth0_tokens(const Auth0Endpoints& endpoints,
                                           const std::string& refresh_token);

// Whole seconds since the Unix epoch on the process clock (quill::clock()); 0 before it.
std::uint64_t unix_time_now();

}  // namespace quill::auth0

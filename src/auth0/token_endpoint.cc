/*
 * Sends the two OAuth grants as form posts and turns whatever comes back into a usable
 * TokenResponse or a single error text. Both grants go through run_grant, which builds the
 * request, sends it and passes any answer whose head arrived to parse_token_response. That
 * function reads the body within its limit before it looks at the status, then parses it as tokens
 * or as an OAuth error. Error codes and descriptions from the provider are filtered first, because
 * callers take the part before the first colon as the code.
 */
#include "auth0/token_endpoint.h"

#include <algorithm>
#include <chrono>

#include "auth0/texts_tokens.h"
#include "util/base/clock.h"
#include "util/base/text.h"
#include "util/json/read.h"

namespace quill::auth0 {
namespace {

using token_texts::fill;

// Code characters kept from an OAuth `error`; everything else could forge the prefix that
// callers read before the first colon.
bool is_code_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

std::string filter_code(const std::string& error) {
  std::string code;
  for (unsigned char c : error) {
    // The cap counts kept characters, not input. A colon is dropped like other foreign characters,
    // so "a:b" becomes "ab" and the code cannot end early.
    if (code.size() == 64) break;
    if (is_code_char(c)) code += static_cast<char>(c);
  }
  return code.empty() ? std::string(token_texts::kOAuthErrorFallback) : code;
}

// Drops C0, DEL and C1 controls and keeps at most 240 characters (code points).
std::string filter_description(const std::string& text) {
  std::string valid = to_valid_utf8(text);
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < valid.size() && kept < 240;) {
    unsigned char c = static_cast<unsigned char>(valid[i]);
    // The lead byte gives the length of the sequence. This needs the valid UTF-8 made above: a
    // stray or cut-off sequence would put the steps out of line or read past the end.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = c;
    // C1 controls take two bytes in UTF-8, so only that length is decoded: C2 85 gives (2 << 6) |
    // 5 = 0x85, a control. For longer sequences cp stays the lead byte, at least 0xE0 and so above
    // the control range.
    if (len == 2) cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(valid[i + 1]) & 0x3F);
    bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    if (!control) {
      out.append(valid, i, len);
      ++kept;
    }
    i += len;
  }
  return out;
}

std::string oauth_error_text(const OAuthErrorResponse& e) {
  std::string code = filter_code(e.error);
  if (!e.error_description) return code;
  std::string description = filter_description(*e.error_description);
  // A description made up only of controls ends empty; the bare code is then returned without a
  // dangling colon.
  return description.empty() ? code : code + ": " + description;
}

bool is_usable(const TokenResponse& r) {
  // A blank access token or a zero lifetime makes the answer unusable even though it parsed.
  if (trim_white_space(r.access_token).empty() || r.expires_in == 0) return false;
  if (r.token_type.size() != 6) return false;
  std::string lower = r.token_type;
  // Lowers ASCII letters only, independent of the locale, so "Bearer" and "BEARER" both pass.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return lower == "bearer";
}

http::Request token_request(const Auth0Endpoints& endpoints, const http::FormPairs& fields) {
  http::Request req;
  req.url = endpoints.token_url;
  req.form(fields);
  req.body_limit = kTokenResponseLimit;
  return req;
}

Result<TokenResponse> run_grant(const Auth0Endpoints& endpoints, const http::FormPairs& fields,
                                std::string_view no_answer_text) {
  auto client = auth0_http_client();
  if (!client) return err(client.error());
  http::SendResult answer = client->send(token_request(endpoints, fields));
  // Only a failure before the head gets the grant's own text. One after the head goes on to the
  // parser, which reports that the token response could not be read.
  if (!answer.ok() && !answer.failure().head_received())
    return err(fill(no_answer_text, {answer.error()}));
  return parse_token_response(answer);
}

}  // namespace

http::SendResult Auth0HttpClient::send(http::Request request) const {
  // Both settings replace what the request carried. Without redirects, the form with its code or
  // refresh token goes only to the URL given.
  request.timeout = kAuth0RequestTimeout;
  request.redirects = http::RedirectPolicy::none();
  return http::send(request);
}

Result<Auth0HttpClient> auth0_http_client() { return Auth0HttpClient{}; }

Result<std::string> read_bounded_body(const http::SendResult& answer, std::uint64_t limit,
                                      std::string_view label) {
  if (!answer.ok()) return err(fill(token_texts::kCouldNotRead, {label, answer.error()}));
  const http::Response& r = answer.value();
  // The declared length may be absent or differ from what arrived, so the client's flag and the
  // actual size are tested as well.
  if ((r.content_length && *r.content_length > limit) || r.over_limit || r.body.size() > limit)
    return err(fill(token_texts::kUnexpectedlyLarge, {label}));
  return r.body;
}

Result<TokenResponse> parse_token_response(const http::SendResult& answer) {
  auto body = read_bounded_body(answer, kTokenResponseLimit, token_texts::kTokenResponseLabel);
  if (!body) return err(body.error());
  const http::Response& r = answer.value();
  if (!r.success()) {
    auto e = json::read<OAuthErrorResponse>(*body);
    // An error body that is not OAuth JSON, such as an HTML page, is reported by its HTTP status
    // instead.
    if (!e) return err(fill(token_texts::kTokenEndpointHttp, {r.status_text()}));
    return err(oauth_error_text(*e));
  }
  auto tokens = json::read<TokenResponse>(*body);
  if (!tokens) return err(fill(token_texts::kInvalidTokenResponse, {tokens.error()}));
  if (!is_usable(*tokens)) return err(std::string(token_texts::kIncompleteTokenResponse));
  return std::move(tokens).value();
}

Result<TokenResponse> exchange_auth0_code(const Auth0Endpoints& endpoints, const std::string& code,
                                          const std::string& code_verifier,
                                          const std::string& redirect_uri) {
  return run_grant(endpoints,
                   {{"grant_type", "authorization_code"},
                    {"client_id", endpoints.client_id},
                    {"code", code},
                    {"code_verifier", code_verifier},
                    {"redirect_uri", redirect_uri}},
                   token_texts::kCodeGrantFailed);
}

Result<TokenResponse> refresh_auth0_tokens(const Auth0Endpoints& endpoints,
                                           const std::string& refresh_token) {
  // A replacement refresh token in the answer is optional; storing it is left to the caller.
  return run_grant(endpoints,
                   {{"grant_type", "refresh_token"},
                    {"client_id", endpoints.client_id},
                    {"refresh_token", refresh_token}},
                   token_texts::kRefreshGrantFailed);
}

std::uint64_t unix_time_now() {
  auto since = quill::clock().wall_now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock before the epoch gives a negative count, which the cast would turn into a huge time
  // that makes every session look expired.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace quill::auth0

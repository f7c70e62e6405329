// fetch_with_auth: the authenticated, retrying GET behind every remote manifest.
#include <chrono>
#include <cstdint>
#include <utility>

#include "auth/stored_tokens.h"
#include "auth0/id_token.h"
#include "util/base/lines.h"
#include "manifest/remote.h"
#include "manifest/texts.h"
#include "security/config.h"
#include "security/url_policy.h"
#include "util/base/clock.h"
#include "util/base/random.h"
#include "util/base/text.h"
#include "util/http/client.h"
#include "util/url/url.h"

namespace quill::manifest {
namespace {

constexpr int kAttempts = 3;
constexpr std::chrono::seconds kAttemptLimit{10};

bool is_redirect(int status) { return status >= 300 && status <= 399; }

bool retryable(int status) { return (status >= 500 && status <= 599) || status == 429 || status == 408; }

// 500 ms then 1000 ms, plus up to 99 ms of jitter.
std::chrono::milliseconds retry_wait(int attempt) {
  auto r = static_cast<std::uint32_t>(random_unit() * 4294967296.0);
  return std::chrono::milliseconds((500LL << (attempt - 1)) + r % 100);
}

// Only http(s) URLs may carry a stored token; anything else is sent bare (and then refused by
// the client).
bool may_carry_token(const std::string& url) {
  auto u = url::Url::parse(url);
  return u && (u->scheme() == "http" || u->scheme() == "https");
}

}  // namespace

Result<std::string> fetch_with_auth(const std::string& url, const std::optional<std::string>& game_id) {
  const bool product = game_id && security::is_product_id(*game_id);

  // A product's token goes to the URL as vetted, never to the raw text, which another parser
  // could read differently.
  std::string target = url;
  if (product) {
    auto parsed = url::Url::parse(url);
    if (!parsed) return err(std::string(texts::kProductUrlInvalid));
    if (!security::check_api_url(*game_id, *parsed)) {
      err_line(texts::kEscapedEndpoint);
      return err(std::string(texts::kProductLoadFailed));
    }
    target = parsed->href();
  }

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    err_line(texts::fill(texts::kFetching, url, attempt, kAttempts));
    http::Request req;
    req.url = target;
    req.head_timeout = kAttemptLimit;
    req.body_timeout = kAttemptLimit;
    req.redirects = product ? http::RedirectPolicy::none() : http::RedirectPolicy::follow(10);

    if (product) {
      auto entitlement = security::required_entitlement(*game_id);
      auto token = auth0::id_token_for_game(*game_id, std::string(entitlement.value_or("")));
      if (!token) return err(std::string(texts::kNoEntitlement));
      req.bearer(*token);
    } else if (game_id) {
      // The client keeps Authorization off redirect hops to another origin.
      if (auto token = auth::read_stored_token(*game_id); token && may_carry_token(url))
        req.bearer(*token);
    }

    auto res = http::send(req);
    int status = 0;
    std::optional<std::string> body_error;
    if (res.ok()) {
      status = res->status;
    } else if (res.failure().head_received() && !is_redirect(res.failure().status)) {
      // A body that broke off. A redirect that could not be followed (too many, or to another
      // scheme) is a failed request instead, like a refused connection.
      status = res.failure().status;
      body_error = res.error();
    } else {
      if (attempt == kAttempts) return err(texts::fill(texts::kRequestFailedAfter, kAttempts, res.error()));
      err_line(texts::fill(texts::kRequestRetry, res.error()));
      auto wait = retry_wait(attempt);
      err_line(texts::fill(texts::kWaiting, wait.count()));
      clock().sleep_for(wait);
      continue;
    }

    std::string status_text = http::status_text(status);
    err_line(texts::fill(texts::kResponseStatus, status_text));
    if (status >= 200 && status <= 299) {
      if (!body_error) {
        std::string text = http::body_text(std::move(*res));
        err_line(texts::fill(texts::kFetchedBytes, text.size()));
        return text;
      }
      err_line(texts::fill(texts::kBodyFailed, *body_error));
      if (attempt == kAttempts) return err(texts::fill(texts::kBodyFailedAfter, kAttempts, *body_error));
    } else if (status == 401) {
      return err(std::string(texts::kUnauthorized));
    } else if (status == 403) {
      return err(std::string(texts::kNoEntitlement));
    } else if (retryable(status)) {
      if (attempt == kAttempts) return err(texts::fill(texts::kHttpErrorAfter, kAttempts, status_text));
      err_line(texts::fill(texts::kRetryableStatus, status_text));
    } else {
      return err(texts::fill(texts::kHttpErrorAfter, attempt, status_text));
    }
    auto wait = retry_wait(attempt);
    err_line(texts::fill(texts::kWaiting, wait.count()));
    clock().sleep_for(wait);
  }
  return err(texts::fill(texts::kRequestFailedAfter, kAttempts, ""));  // not reached
}

}  // namespace quill::manifest

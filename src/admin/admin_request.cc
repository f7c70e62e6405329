/*
 * Holds the administrator's sign-in behind one lock and carries out the HTTP exchange that the
 * admin commands build on. A sign-in is stored with the key of the address it was proven against,
 * and a later read hands out a copy only if the request's address gives the same key. The lock is
 * held just for the copy or change, not during network traffic. Failed exchanges are turned into
 * the error texts the page receives.
 */
#include "admin/admin_request.h"

#include <functional>

#include "util/base/encoding.h"
#include "util/base/text.h"
#include "util/url/percent.h"
#include "util/url/url.h"

namespace quill::admin {
namespace {

// Runs fn under the lock. A holder that throws leaves the lock poisoned for the process.
Status under_lock(AdminCredentials& state, const std::function<void(std::optional<AdminPair>&)>& fn) {
  // The mutex is not recursive, so fn must not call back into any function here that takes the
  // same state.
  std::lock_guard lock(state.mutex);
  // Checked before fn runs, so a pair that a failed holder may have left half changed is neither
  // read nor replaced.
  if (state.poisoned) return err(texts::with(texts::kLockError, texts::kPoisonedLock));
  try {
    fn(state.pair);
  } catch (...) {
    // Set while the lock is still held, so the next holder is certain to see it.
    state.poisoned = true;
    // The first failure reaches its caller as an exception; later callers get the lock error as a
    // Status instead.
    throw;
  }
  return {};
}

}  // namespace

Result<AdminPair> read_admin_credentials(AdminCredentials& state, std::string_view api_uri) {
  // Working on a copy frees the lock before the exchange, so a slow server does not hold up a
  // logout. A request already under way keeps its copy after that logout.
  std::optional<AdminPair> copy;
  if (Status st = under_lock(state, [&](std::optional<AdminPair>& pair) { copy = pair; }); !st)
    return err(st.error());
  if (!copy) return err(std::string(texts::kNotAuthed));
  // The sign-in is process-wide, but its password belongs to the server that accepted it.
  const auto key = api_address_key(api_uri);
  // A pair stored with an empty address never matches: an unreadable address yields no key here,
  // not an empty one.
  if (!key || *key != copy->api_address)
    return err(std::string(texts::kNotAuthed));
  return std::move(*copy);
}

Status store_admin_credentials(AdminCredentials& state, AdminPair pair) {
  return under_lock(state, [&](std::optional<AdminPair>& held) { held = std::move(pair); });
}

Status clear_admin_credentials(AdminCredentials& state) {
  return under_lock(state, [](std::optional<AdminPair>& held) { held.reset(); });
}

Result<bool> has_admin_credentials(AdminCredentials& state) {
  bool held = false;
  if (Status st = under_lock(state, [&](std::optional<AdminPair>& pair) { held = pair.has_value(); });
      !st)
    return err(st.error());
  return held;
}

std::string admin_basic_authorization(std::string_view email, std::string_view password) {
  std::string joined;
  joined.reserve(email.size() + 1 + password.size());
  // Basic authentication splits at the first colon, so colons inside the password survive.
  joined.append(email).append(":").append(password);
  return "Basic " + base64_encode(joined);
}

// Callers append paths that begin with '/', so "host/api//" is cut to "host/api" to keep the joint
// to a single slash.
std::string trim_api_uri(std::string_view api_uri) {
  while (!api_uri.empty() && api_uri.back() == '/') api_uri.remove_suffix(1);
  return std::string(api_uri);
}

// Keys are for comparison only. Serialising can put back a slash after a bare host, so requests
// are built from trim_api_uri instead.
std::optional<std::string> api_address_key(std::string_view api_uri) {
  auto parsed = url::Url::parse(trim_api_uri(api_uri));
  if (!parsed) return std::nullopt;
  return parsed->href();
}

std::string encode_query_value(std::string_view value) {
  return url::percent_encode(value, url::EncodeSet::Unreserved);
}

int broken_answer_status(const http::Request& req, const http::Failure& f) {
  // A redirect that could not be followed is a failed exchange, not the server's answer.
  const bool hop = f.status >= 300 && f.status <= 399 && req.redirects.follow_at_most;
  return f.head_received() && !hop ? f.status : 0;
}

Result<std::string> send_admin_request(const http::Request& req, std::string_view failure_prefix) {
  auto res = http::send(req);
  if (!res) {
    const http::Failure& f = res.failure();
    if (int status = broken_answer_status(req, f)) {
      // A 200 whose body broke off becomes "Invalid response: ...", while a broken 500 becomes
      // "<prefix> failed (500): " with nothing after it.
      if (status >= 200 && status <= 299) return err(texts::with(texts::kInvalidResponse, f.text));
      return err(texts::failed(failure_prefix, status, ""));
    }
    return err(texts::with(texts::kNetworkError, f.text));
  }
  // Here the answer arrived whole, so its body becomes part of the error text.
  if (!res->success()) return err(texts::failed(failure_prefix, res->status, http::body_text(*res)));
  return std::move(res->body);
}

}  // namespace quill::admin

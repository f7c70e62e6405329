/*
 * Finds the signing-key set of a URL in a process-wide map and downloads it when the entry is
 * missing, too old or without the wanted kid. The mutex covers the map but not the download, so
 * two threads that miss together may both fetch, and the later store wins. Callers get their own
 * copy of the set.
 */
#include "auth0/jwks_cache.h"

#include <chrono>
#include <map>
#include <mutex>

#include "auth0/texts_tokens.h"
#include "util/base/clock.h"
#include "util/json/read.h"

namespace quill::auth0 {
namespace {

using token_texts::fill;

struct Entry {
  JwkSet set;
  std::chrono::system_clock::time_point stored;
};

struct Cache {
  std::mutex mu;
  std::map<std::string, Entry> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::optional<JwkSet> cached(const std::string& url, const std::string& kid) {
  Cache& c = cache();
  auto now = quill::clock().wall_now();
  std::lock_guard<std::mutex> l(c.mu);
  auto it = c.entries.find(url);
  // An entry stamped later than now means the wall clock was set back; its negative age would pass
  // the test below, so it counts as a miss.
  if (it == c.entries.end() || it->second.stored > now) return std::nullopt;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored).count();
  // Age is cut to whole seconds: 3599.9 s still hits, 3600 s misses. An unknown kid also misses,
  // so a newly published key is found before the entry ages out.
  if (age > kJwksMaxAgeSeconds || !it->second.set.find(kid)) return std::nullopt;
  return it->second.set;
}

Result<JwkSet> fetch(const Auth0HttpClient& client, const std::string& url) {
  http::Request req;
  req.url = url;
  req.body_limit = kSigningKeyResponseLimit;
  http::SendResult answer = client.send(req);
  // A failure after the response head still carries a status, so a non-2xx status is reported
  // ahead of the broken body.
  if (!answer.ok() && !answer.failure().head_received())
    return err(fill(token_texts::kKeysFetchFailed, {answer.error()}));
  int status = answer.ok() ? answer->status : answer.failure().status;
  if (status < 200 || status > 299)
    return err(fill(token_texts::kKeysHttp, {http::status_text(status)}));
  auto body = read_bounded_body(answer, kSigningKeyResponseLimit, token_texts::kSigningKeyLabel);
  if (!body) return err(body.error());
  auto set = json::read<JwkSet>(*body);
  if (!set) return err(fill(token_texts::kKeysInvalid, {set.error()}));
  return std::move(set).value();
}

}  // namespace

const Jwk* JwkSet::find(const std::string& kid) const {
  for (const Jwk& k : keys)
    if (k.kid && *k.kid == kid) return &k;
  return nullptr;
}

Result<JwkSet> signing_key_set(const Auth0HttpClient& client, const std::string& url,
                               const std::string& kid) {
  if (auto hit = cached(url, kid)) return std::move(*hit);
  auto set = fetch(client, url);
  if (!set) return set;
  Cache& c = cache();
  auto now = quill::clock().wall_now();
  std::lock_guard<std::mutex> l(c.mu);
  c.entries[url] = Entry{*set, now};
  return set;
}

namespace testing {
void clear_jwks_cache() {
  std::lock_guard<std::mutex> l(cache().mu);
  cache().entries.clear();
}
}  // namespace testing

}  // namespace quill::auth0

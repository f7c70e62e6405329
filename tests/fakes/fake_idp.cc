/*
 * Plays an OAuth 2.0 and OpenID Connect provider on a loopback HTTPS server, so sign-in can be
 * driven against real RSA signatures and PKCE checks. An authorize request is validated and
 * answered with a redirect carrying a one-time code; the token endpoint trades that code, or a
 * refresh token, for a signed ID token that the JWKS endpoint's key verifies. Handlers and
 * test-side setters share the account, fault, key, codes and refresh tokens under mu_. A fault set
 * between two requests changes how the later one is answered.
 */
#include "fakes/fake_idp.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "util/base/clock.h"
#include "util/base/encoding.h"
#include "util/base/random.h"
#include "util/url/percent.h"

namespace quill::fakes {

// Owns pkey and frees it on destruction. Held through shared_ptr, so a signature or JWKS answer in
// progress keeps its key alive while rotate_keys puts another in place.
struct FakeIdp::Key {
  EVP_PKEY* pkey = nullptr;
  std::string kid;
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {


// Encodes a public RSA number as a JWK wants it: big-endian bytes with no leading zeros, then
// base64url. The exponent 65537 is the bytes 01 00 01 and becomes "AQAB". OpenSSL allocates bn
// here, hence the BN_free.
std::string bn_b64(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, name, &bn)) std::abort();
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return base64url_encode(bytes);
}

// Flattens form pairs into a map; when a name repeats, the pair decoded last overwrites the
// earlier one.
std::map<std::string, std::string> single_params(std::string_view query) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : url::form_decode(query)) out[k] = v;
  return out;
}

// Asks clock() instead of the system, so iat and exp follow the same clock as other code that goes
// through clock().
std::uint64_t now_seconds() {
  auto t = clock().wall_now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count());
}

void json_answer(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

struct KeyMaker {
  static std::shared_ptr<FakeIdp::Key> make(int serial) {
    auto k = std::make_shared<FakeIdp::Key>();
    k->pkey = EVP_RSA_gen(2048);
    if (!k->pkey) std::abort();
    k->kid = "test-key-" + std::to_string(serial);
    return k;
  }
};

FakeIdp::FakeIdp() : FakeIdp(Options{}) {}

// The key is made before the routes exist, because the token and JWKS handlers use key_ without a
// null check.
FakeIdp::FakeIdp(Options options) : options_(std::move(options)) {
  key_ = KeyMaker::make(++serial_);
  LoopbackServer::Options o;
  o.https = true;
  o.lifetime = options_.lifetime;
  server_ = std::make_unique<LoopbackServer>(o);
  server_->on("GET", "/authorize",
              [this](const RecordedRequest& r, httplib::Response& res) { on_authorize(r, res); });
  server_->on("POST", "/oauth/token",
              [this](const RecordedRequest& r, httplib::Response& res) { on_token(r, res); });
  server_->on("GET", "/.well-known/jwks.json",
              [this](const RecordedRequest&, httplib::Response& res) { on_jwks(res); });
}

// The handlers capture this, so the server is stopped before the members they use are destroyed.
FakeIdp::~FakeIdp() { server_->stop(); }

void FakeIdp::route() const { server_->route(options_.host); }

void FakeIdp::set_account(Account account) {
  std::lock_guard l(mu_);
  account_ = std::move(account);
}

void FakeIdp::set_fault(Fault fault) {
  std::lock_guard l(mu_);
  fault_ = fault;
}

void FakeIdp::set_token_lifetime(std::chrono::seconds s) {
  std::lock_guard l(mu_);
  token_lifetime_ = s;
}

// Generates the RSA key before taking mu_, so requests are not held up by it. The 0 is a
// placeholder: the real kid needs serial_, which is advanced under the lock. Tokens signed earlier
// carry a kid that the JWKS answer no longer lists.
void FakeIdp::rotate_keys() {
  auto k = KeyMaker::make(0);
  std::lock_guard l(mu_);
  k->kid = "test-key-" + std::to_string(++serial_);
  key_ = std::move(k);
}

std::string FakeIdp::current_kid() const {
  std::lock_guard l(mu_);
  return key_->kid;
}

namespace {
std::string sign(const FakeIdp::Key* key, const nlohmann::json& payload);
}

// Signs whatever claims the caller passes, unchecked, with the current key. The lock covers just
// the pointer copy, not the RSA work.
std::string FakeIdp::mint(const nlohmann::json& payload) const {
  std::shared_ptr<Key> key;
  {
    std::lock_guard l(mu_);
    key = key_;
  }
  return sign(key.get(), payload);
}

namespace {
std::string sign(const FakeIdp::Key* key, const nlohmann::json& payload) {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", key->kid}};
  std::string input = base64url_encode(header.dump()) + "." + base64url_encode(payload.dump());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t len = 0;
  std::string sig;
  // The call with a null buffer asks for the largest signature size; the second one signs and sets
  // len to the size used, hence the two resizes.
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key->pkey) != 1 ||
      EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    std::abort();
  sig.resize(len);
  if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    std::abort();
  sig.resize(len);
  EVP_MD_CTX_free(ctx);
  return input + "." + base64url_encode(sig);
}
}  // namespace

std::vector<std::string> FakeIdp::live_refresh_tokens() const {
  std::lock_guard l(mu_);
  return refresh_tokens_;
}

// Makes a refresh token live without a sign-in; on_token accepts it like one it handed out itself.
std::string FakeIdp::issue_refresh_token() {
  std::string t = "rt-" + random_hex(16);
  std::lock_guard l(mu_);
  refresh_tokens_.push_back(t);
  return t;
}

std::map<std::string, std::string> FakeIdp::last_authorize() const {
  std::lock_guard l(mu_);
  return last_authorize_;
}

void FakeIdp::on_authorize(const RecordedRequest& req, httplib::Response& res) {
  ++authorize_count_;
  auto q = single_params(req.query);
  std::lock_guard l(mu_);
  // Copied before the lookups below, since q[...] adds an empty entry for a missing name. Refused
  // requests are recorded too.
  last_authorize_ = q;
  const std::string redirect = q["redirect_uri"];
  bool redirect_ok = redirect.rfind("http://127.0.0.1:", 0) == 0 &&
                     redirect.size() > 16 &&
                     redirect.substr(redirect.size() - 16) == "/oauth2/callback";
  // A missing parameter reads as empty and fails here. The challenge is a SHA-256 in unpadded
  // base64url: 32 bytes make 43 characters.
  if (q["response_type"] != "code" || q["client_id"] != options_.client_id || !redirect_ok ||
      q["code_challenge_method"] != "S256" || q["code_challenge"].size() != 43 ||
      q["state"].empty() || q["nonce"].empty()) {
    res.status = 400;
    res.set_content("bad authorize request", "text/plain");
    return;
  }
  std::string location = redirect + "?";
  if (fault_ == Fault::deny_authorize) {
    location += url::form_encode({{"error", "access_denied"},
                                  {"error_description", "User cancelled"},
                                  {"state", q["state"]}});
  } else {
    std::string code = "code-" + random_hex(12);
    codes_[code] = Code{q["code_challenge"], redirect, q["nonce"], q["client_id"]};
    location += url::form_encode({{"code", code}, {"state", q["state"]}});
  }
  res.status = 302;
  res.set_header("Location", location);
}

// Takes no lock itself: on_token calls it with mu_ held, which guards the account, fault, key and
// refresh tokens used here. The nonce is passed for a code exchange and left out on refresh.
nlohmann::json FakeIdp::token_answer(const std::optional<std::string>& nonce) {
  const std::uint64_t now = now_seconds();
  // A negative lifetime gives an already expired token: the unsigned sum wraps, so -60 yields now
  // - 60.
  nlohmann::json claims = {{"iss", issuer()},
                           {"sub", account_.sub},
                           {"aud", options_.client_id},
                           {"iat", now},
                           {"exp", now + static_cast<std::uint64_t>(token_lifetime_.count())},
                           {options_.entitlement_claim, account_.entitlements}};
  if (nonce) claims["nonce"] = *nonce;
  if (account_.email) claims["email"] = *account_.email;
  if (account_.nickname) claims["nickname"] = *account_.nickname;
  if (account_.picture) claims["picture"] = *account_.picture;
  nlohmann::json answer = {{"access_token", "at-" + random_hex(8)},
                           {"token_type", "Bearer"},
                           {"expires_in", token_lifetime_.count()}};
  if (fault_ != Fault::no_id_token) {
    answer["id_token"] = sign(key_.get(), claims);
  }
  if (fault_ == Fault::empty_refresh_token) {
    answer["refresh_token"] = "";
  } else if (fault_ != Fault::no_refresh_token) {
    std::string rt = "rt-" + random_hex(16);
    refresh_tokens_.push_back(rt);
    answer["refresh_token"] = rt;
  }
  return answer;
}

// Faults are answered before the grant is looked at, so a code or refresh token sent meanwhile
// stays usable. The same holds for a wrong client_id.
void FakeIdp::on_token(const RecordedRequest& req, httplib::Response& res) {
  ++token_count_;
  auto f = single_params(req.body);
  std::unique_lock l(mu_);
  if (fault_ == Fault::token_http_500) {
    res.status = 500;
    res.set_content("oops", "text/plain");
    return;
  }
  auto refuse = [&](const char* code, const char* why) {
    json_answer(res, 400, {{"error", code}, {"error_description", why}});
  };
  if (fault_ == Fault::invalid_grant) return refuse("invalid_grant", "Unknown or invalid grant");
  if (f["client_id"] != options_.client_id) return refuse("unauthorized_client", "Wrong client");

  if (f["grant_type"] == "authorization_code") {
    auto it = codes_.find(f["code"]);
    if (it == codes_.end()) return refuse("invalid_grant", "Unknown or used code");
    // Copied because the erase invalidates it; a wrong verifier or redirect therefore still uses
    // up the code.
    Code c = it->second;
    codes_.erase(it);  // single use, whatever happens next
    if (base64url_encode(sha256(f["code_verifier"])) != c.challenge)
      return refuse("invalid_grant", "PKCE verification failed");
    if (f["redirect_uri"] != c.redirect_uri) return refuse("invalid_grant", "Redirect mismatch");
    json_answer(res, 200, token_answer(c.nonce));
    return;
  }
  if (f["grant_type"] == "refresh_token") {
    ++refresh_count_;
    auto it = std::find(refresh_tokens_.begin(), refresh_tokens_.end(), f["refresh_token"]);
    if (it == refresh_tokens_.end()) return refuse("invalid_grant", "Unknown refresh token");
    // Under no_refresh_token the answer brings no replacement, so the old token must stay live.
    // Under empty_refresh_token it is erased and nothing takes its place.
    if (fault_ != Fault::no_refresh_token) refresh_tokens_.erase(it);  // rotation
    json_answer(res, 200, token_answer(std::nullopt));
    return;
  }
  refuse("unsupported_grant_type", "Unsupported grant");
}

// Publishes the current key alone, and its public numbers only.
void FakeIdp::on_jwks(httplib::Response& res) {
  ++jwks_count_;
  std::shared_ptr<Key> key;
  {
    std::lock_guard l(mu_);
    key = key_;
  }
  nlohmann::json jwk = {{"kty", "RSA"},
                        {"use", "sig"},
                        {"alg", "RS256"},
                        {"kid", key->kid},
                        {"n", bn_b64(key->pkey, OSSL_PKEY_PARAM_RSA_N)},
                        {"e", bn_b64(key->pkey, OSSL_PKEY_PARAM_RSA_E)}};
  json_answer(res, 200, {{"keys", nlohmann::json::array({jwk})}});
}

}  // namespace quill::fakes

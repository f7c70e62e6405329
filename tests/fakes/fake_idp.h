#pragma once
// A fake identity provider over HTTPS (test CA): the authorize page (PKCE S256, state, nonce and
// redirect URI checked), the token endpoint with both grants (single-use codes, rotating refresh
// tokens, fault modes) and the signing-key set (rotation, request counters). ID tokens are
// RS256-signed with a real key made for the test.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace quill::fakes {

class FakeIdp {
 public:
  struct Options {
    std::string host = "auth.quillmere.test";  // named in the test certificate
    std::string client_id = "test-client";
    std::string entitlement_claim = "https://quillmere.example/entitlements";
    std::chrono::seconds lifetime{60};
  };

  struct Account {
    std::string sub = "auth0|player-1";
    std::optional<std::string> email = "player@example.test";
    std::optional<std::string> nickname = "Player One";
    std::optional<std::string> picture;
    nlohmann::json entitlements = {{"quillmereVarnholtPublic", {{"grantAccess", true}}}};
  };

  enum class Fault {
    none,
    deny_authorize,       // the authorize page redirects with error=access_denied
    token_http_500,       // the token endpoint fails without an OAuth body
    invalid_grant,        // every grant is refused with invalid_grant
    no_id_token,          // answers carry no id_token
    no_refresh_token,     // answers carry no refresh_token
    empty_refresh_token,  // answers carry refresh_token ""
  };

  FakeIdp();
  explicit FakeIdp(Options options);
  ~FakeIdp();

  const Options& options() const { return options_; }
  std::string issuer() const { return "https://" + options_.host + "/"; }
  // Points the HTTP client's test seam (host:443 and the test CA) at this server.
  void route() const;

  void set_account(Account account);
  void set_fault(Fault fault);
  void set_token_lifetime(std::chrono::seconds s);  // exp = now + s
  // A fresh signing key under a new kid; the set then only holds the new key.
  void rotate_keys();

  // A token signed with the current key: header {alg RS256, kid}, the given payload.
  std::string mint(const nlohmann::json& payload) const;
  std::string current_kid() const;

  int authorize_requests() const { return authorize_count_; }
  int token_requests() const { return token_count_; }
  int refresh_requests() const { return refresh_count_; }
  int jwks_requests() const { return jwks_count_; }
  // Refresh tokens the provider still accepts.
  std::vector<std::string> live_refresh_tokens() const;
  // Makes a refresh token the provider accepts (as if a sign-in had issued it).
  std::string issue_refresh_token();
  // The last authorize request's query parameters.
  std::map<std::string, std::string> last_authorize() const;

  LoopbackServer& server() { return *server_; }

 struct Key;  // the signing key, defined in the .cc

 private:
  struct Code {
    std::string challenge, redirect_uri, nonce, client_id;
  };

  void on_authorize(const RecordedRequest& req, httplib::Response& res);
  void on_token(const RecordedRequest& req, httplib::Response& res);
  void on_jwks(httplib::Response& res);
  nlohmann::json token_answer(const std::optional<std::string>& nonce);

  Options options_;
  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mu_;
  std::shared_ptr<Key> key_;
  Account account_;
  Fault fault_ = Fault::none;
  std::chrono::seconds token_lifetime_{3600};
  std::map<std::string, Code> codes_;
  std::vector<std::string> refresh_tokens_;
  std::map<std::string, std::string> last_authorize_;
  std::atomic<int> authorize_count_{0}, token_count_{0}, refresh_count_{0}, jwks_count_{0};
  int serial_ = 0;
};

}  // namespace quill::fakes

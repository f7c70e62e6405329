/*
 * Gives the token tests a working identity provider: a local HTTPS server that answers with
 * whatever key set and status a test last chose, and valid claims to sign. The key cache is
 * cleared before and after each test, so no test sees keys fetched by another.
 */
#pragma once
// An HTTPS signing-key endpoint on loopback at auth.quillmere.test, a ManualClock, and the
// settings of a test tenant.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "auth0/jwks_cache.h"
#include "auth0/token_endpoint.h"
#include "fakes/loopback_server.h"
#include "test_signer.h"
#include "util/base/manual_clock.h"
#include "util/http/testing.h"

namespace quill::auth0::test {

inline const TestSigner& signer_a() {
  // Built on first use and then shared, so the same signer serves the tests that run in one
  // process.
  static TestSigner s("key-a");
  return s;
}
inline const TestSigner& signer_b() {
  static TestSigner s("key-b");
  return s;
}

class IdpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clear_jwks_cache();
    server_.route("auth.quillmere.test");
    serve_keys(jwks_of({&signer_a()}));
    server_.on("GET", "/.well-known/jwks.json",
               [this](const fakes::RecordedRequest&, httplib::Response& res) {
                 // Reads the answer at request time, so a test can swap it between two
                 // verifications; the mutex keeps body and status a matching pair.
                 std::lock_guard<std::mutex> l(mu_);
                 res.status = status_;
                 res.set_content(keys_, "application/json");
               });
  }
  void TearDown() override {
    http::testing::reset();
    testing::clear_jwks_cache();
  }

  void serve_keys(std::string body, int status = 200) {
    std::lock_guard<std::mutex> l(mu_);
    keys_ = std::move(body);
    status_ = status;
  }
  std::size_t key_requests() const { return server_.request_count(); }
  std::uint64_t now() const { return unix_time_now(); }

  nlohmann::json claims() const {
    // Times are taken at the call, so a test that moves the clock gets fresh claims, issued now
    // and expiring 3600 s later.
    return {{"iss", endpoints_.issuer},
            {"sub", "auth0|player-1"},
            {"aud", endpoints_.client_id},
            {"exp", now() + 3600},
            {"iat", now()},
            {"nonce", "nonce-1"},
            {"https://quillmere.example/entitlements", {{"quillmereVarnholtPublic", {{"grantAccess", true}}}}}};
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ClockOverride clock_override_{clock_};
  Auth0Endpoints endpoints_{"client-1", "https://auth.quillmere.test/",
                            "https://auth.quillmere.test/oauth/token",
                            "https://auth.quillmere.test/.well-known/jwks.json"};
  fakes::LoopbackServer server_{fakes::LoopbackServer::Options{.https = true}};
  std::mutex mu_;
  std::string keys_;
  int status_ = 200;
};

}  // namespace quill::auth0::test

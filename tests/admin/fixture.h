#pragma once
// A loopback game server that accepts one administrator's Basic credentials and records every
// request, and a fresh, signed-out credential state per test.
#include <gtest/gtest.h>

#include <string>

#include "admin/admin_credentials.h"
#include "admin/admin_request.h"
#include "fakes/loopback_server.h"
#include "util/http/testing.h"

namespace quill::admin {

inline constexpr const char* kEmail = "root@quill.test";
inline constexpr const char* kPassword = "s3cret:pw";

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override { http::testing::reset(); }
  void TearDown() override { http::testing::reset(); }

  // Holds the pair as a sign-in against `address` (the server itself by default) leaves it.
  void sign_in(std::string address = "") {
    if (address.empty()) address = api();
    state_.pair = AdminPair{kEmail, kPassword, api_address_key(address).value()};
  }

  // Answers method+path with status and body when the request carries the accepted Basic
  // value, with 401 "bad credentials" otherwise.
  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::string content_type = "application/json") {
    server_.on(method, path,
               [status, body, content_type](const fakes::RecordedRequest& r, httplib::Response& res) {
                 if (r.header("Authorization") != admin_basic_authorization(kEmail, kPassword)) {
                   res.status = 401;
                   res.set_content("bad credentials", "text/plain");
                   return;
                 }
                 res.status = status;
                 res.set_content(body, content_type);
               });
  }

  // Sends the head of an answer, then breaks the body off.
  void answer_broken(const std::string& method, const std::string& path, int status) {
    server_.on(method, path, [status](const fakes::RecordedRequest&, httplib::Response& res) {
      res.status = status;
      res.set_content_provider(
          100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write("part", 4);
            return false;
          });
    });
  }

  std::string api() const { return server_.origin(); }

  fakes::LoopbackServer server_;
  AdminCredentials state_;
};

}  // namespace quill::admin

/*
 * Gives the tests a temporary data home and lets them check a secret from both sides, as file text
 * and as a keyring item. A test writes or reads files through put() and slurp(), compares a
 * credential file with credential_json(), and asks keyring_item() what the service holds for that
 * same file path. The lookup goes straight to libsecret, so it does not depend on the code under
 * test to find the item.
 */
#pragma once
// A private data home per test, the text of a stored credential, and a direct look into the
// keyring under the item layout the launcher documents.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "auth0/config.h"
#include "fakes/test_support.h"

namespace quill::secrets::test {

using fakes::slurp;

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/quill-secrets-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path home_;
};

inline void put(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A missing file gives
// 0, which cannot pass for 0600.
inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

inline auth0::Auth0Config sample_config() {
  return auth0::Auth0Config{"auth.quillmere.test",
                            "client-1",
                            {"openid", "offline_access"},
                            {"http://127.0.0.1:42819/oauth2/callback"},
                            std::nullopt};
}

// Must match sample_config() field by field and in this order, as files are compared byte for
// byte; the empty entitlement claim appears as null.
inline std::string credential_json(std::string_view token) {
  return R"({"version":1,"gameId":"quillmere-prod","config":{"domain":"auth.quillmere.test",)"
         R"("clientId":"client-1","scopes":["openid","offline_access"],)"
         R"("callbackUrls":["http://127.0.0.1:42819/oauth2/callback"],"entitlementClaim":null},)"
         R"("refreshToken":")" + std::string(token) + R"("})";
}

// The secret stored under exactly these attributes, if any.
inline std::optional<std::string> keyring_item(const char* kind, const std::string& key,
                                               const std::filesystem::path& file) {
  // Built once. The zeroed remainder matters: libsecret stops at the first attribute without a
  // name.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.quillmere.Launcher.Secret";
    s.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"file", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  // The final nullptr ends the attribute list. No error is collected, so a failed lookup also
  // comes back as no item.
  gchar* got = secret_password_lookup_sync(&schema, nullptr, nullptr, "kind", kind, "key",
                                           key.c_str(), "file", file.c_str(), nullptr);
  if (!got) return std::nullopt;
  std::string out(got);
  secret_password_free(got);
  return out;
}

}  // namespace quill::secrets::test

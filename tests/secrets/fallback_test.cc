// Where no Secret Service can be reached, the secrets stay in their user-only files.
#include <gtest/gtest.h>

#include "auth/stored_tokens.h"
#include "auth0/credential_store.h"
#include "private_keyring.h"
#include "secrets/secret_store.h"
#include "secrets/texts.h"
#include "support.h"

namespace quill::secrets::test {
namespace {
using auth0::CredentialRead;

const std::string kKey = "quillmere-prod";
const std::string kWarningLine = std::string(texts::kFileFallbackWarning) + "\n";

class NoSecretService : public TempHome {
 protected:
  void TearDown() override {
    use_no_bus();
    TempHome::TearDown();
  }
  // Unset, or naming a socket that is not there: neither may autolaunch a bus.
  void point_at(const char* address) {
    if (address) ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    secrets::testing::reset();
  }
  static constexpr const char* kAddresses[] = {nullptr, "unix:path=/nonexistent/quill-bus"};
};

TEST_F(NoSecretService, SecretsStayInUserOnlyFilesWithOneWarning) {
  for (const char* address : kAddresses) {
    SCOPED_TRACE(address ? address : "no bus address");
    point_at(address);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(auth::save_stored_token("g", "  tok-1\n"));
    ASSERT_TRUE(auth0::write_credential_file(kKey, sample_config(), "rt-1"));
    ASSERT_TRUE(auth::save_stored_token("g", "tok-2"));
    auto token = auth::read_stored_token("g");
    CredentialRead read = auth0::read_durable_credential(kKey);
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, kWarningLine);  // once per process, and never the secret
    EXPECT_EQ(slurp(auth::stored_token_path("g")), "tok-2");
    EXPECT_EQ(mode_of(auth::stored_token_path("g")), 0600u);
    EXPECT_EQ(token.value_or(""), "tok-2");
    EXPECT_EQ(slurp(auth0::credential_file_path(kKey)), credential_json("rt-1"));
    EXPECT_EQ(mode_of(auth0::credential_file_path(kKey)), 0600u);
    ASSERT_EQ(read.outcome, CredentialRead::Outcome::found);
    EXPECT_EQ(read.credential->refresh_token, "rt-1");

    EXPECT_TRUE(auth::remove_stored_token("g"));
    EXPECT_FALSE(auth::read_stored_token("g"));
  }
}

// A file that points into a keyring this machine cannot reach now is neither handed out nor
// signed out: the credential reads as a failed read, and both files stay as they are.
TEST_F(NoSecretService, MarkerThatCannotBeResolvedIsAFailedRead) {
  for (const char* address : kAddresses) {
    SCOPED_TRACE(address ? address : "no bus address");
    point_at(address);
    ::testing::internal::CaptureStderr();
    put(auth::stored_token_path("g"), std::string(kMarker) + "\n");
    put(auth0::credential_file_path(kKey), credential_json(kMarker));
    EXPECT_FALSE(auth::read_stored_token("g"));
    EXPECT_EQ(auth::read_token_blocking("g").error(), "notLoggedIn");
    EXPECT_EQ(auth0::read_durable_credential(kKey).outcome, CredentialRead::Outcome::read_failed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(slurp(auth::stored_token_path("g")), std::string(kMarker) + "\n");
    EXPECT_EQ(slurp(auth0::credential_file_path(kKey)), credential_json(kMarker));
  }
}

}  // namespace
}  // namespace quill::secrets::test

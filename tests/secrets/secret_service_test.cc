// With a Secret Service on the session bus, the files keep a marker and the keyring the secret.
#include <gtest/gtest.h>

#include "auth/stored_tokens.h"
#include "auth0/credential_store.h"
#include "auth0/session_refresh.h"
#include "auth0/texts_tokens.h"
#include "private_keyring.h"
#include "secrets/secret_store.h"
#include "secrets/texts.h"
#include "support.h"
#include "util/base/manual_clock.h"

namespace quill::secrets::test {
namespace {
using auth0::CredentialRead;
namespace fs = std::filesystem;

// This must equal the gameId spelled out in credential_json(), because the tests compare whole
// credential files with that text.
const std::string kKey = "quillmere-prod";
const std::string kMarkerText(kMarker);

// Joins a data home of its own for each test with the one keyring the process shares. Items from
// earlier tests may still be in that keyring, but they cannot be mistaken for this test's: the
// file path is one of the lookup attributes, and it lies under a fresh temporary directory.
class SecretService : public TempHome {
 protected:
  // GTEST_SKIP leaves SetUp at once and the test body does not run, yet TearDown still does, so
  // keyring_ may be null there. The keyring is started again here because an earlier test may have
  // stopped it. The process is pointed at the bus last, when the service's name is already on it.
  void SetUp() override {
    TempHome::SetUp();
    keyring_ = PrivateKeyring::shared();
    if (!keyring_) GTEST_SKIP() << PrivateKeyring::why();
    if (!keyring_->start_keyring()) GTEST_SKIP() << "gnome-keyring-daemon did not restart";
    use_bus(keyring_->address());
  }
  void TearDown() override {
    // Wakes the daemon first: it is shared, so a test that ended early while it was paused would
    // otherwise hand a silent keyring to the next one.
    if (keyring_) keyring_->pause_keyring(false);
    secrets::testing::set_exchange_limit(std::nullopt);
    use_no_bus();
    TempHome::TearDown();
  }
  PrivateKeyring* keyring_ = nullptr;
};

// Stderr is captured for the whole test, so the final check proves that neither the saves nor the
// read of an orphaned marker print a warning.
TEST_F(SecretService, GameTokenIsKeptInTheKeyringAndClearedWithItsFile) {
  ::testing::internal::CaptureStderr();
  const fs::path file = auth::stored_token_path("my game/1");
  // The id and the token both change on the way in: "my game/1" is filed under the key
  // "my_game_1", with space and slash each turned into an underscore, and "  tok-1\n" is stored
  // trimmed as "tok-1".
  ASSERT_TRUE(auth::save_stored_token("my game/1", "  tok-1\n"));
  EXPECT_EQ(slurp(file), kMarkerText);
  EXPECT_EQ(mode_of(file), 0600u);
  // The "-" fallback makes a missing item fail the comparison with a visible value.
  EXPECT_EQ(keyring_item("game-token", "my_game_1", file).value_or("-"), "tok-1");
  EXPECT_EQ(auth::read_stored_token("my game/1").value_or(""), "tok-1");
  EXPECT_EQ(auth::read_token_blocking("my game/1").value(), "tok-1");

  // The e-mail is no secret: it stays in its file.
  ASSERT_TRUE(auth::save_stored_email("my game/1", "a@b.c"));
  EXPECT_EQ(slurp(auth::stored_email_path("my game/1")), "a@b.c");

  ASSERT_TRUE(auth::remove_stored_token("my game/1"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(keyring_item("game-token", "my_game_1", file));
  put(file, kMarkerText);  // a marker whose secret is gone
  EXPECT_FALSE(auth::read_stored_token("my game/1"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SecretService, RefreshTokenIsKeptInTheKeyringAndClearedWithTheCredential) {
  ::testing::internal::CaptureStderr();
  const fs::path file = auth0::credential_file_path(kKey);
  ASSERT_TRUE(auth0::write_credential_file(kKey, sample_config(), "rt-1"));
  EXPECT_EQ(slurp(file), credential_json(kMarker));
  EXPECT_EQ(mode_of(file), 0600u);
  // The second write uses the same key and file, so a lookup under those attributes has to give
  // rt-2 and not the earlier rt-1.
  ASSERT_TRUE(auth0::write_credential_file(kKey, sample_config(), "rt-2"));
  EXPECT_EQ(keyring_item("auth0-refresh", kKey, file).value_or("-"), "rt-2");
  CredentialRead read = auth0::read_durable_credential(kKey);
  ASSERT_EQ(read.outcome, CredentialRead::Outcome::found);
  EXPECT_EQ(read.credential->refresh_token, "rt-2");
  EXPECT_EQ(read.credential->config, sample_config());

  auth0::delete_durable_credential(kKey);
  EXPECT_FALSE(keyring_item("auth0-refresh", kKey, file));
  // The marker is back but its item is gone while the service still answers, so the outcome is
  // absent. With the service lost, the same file gives read_failed, as the LostService tests
  // check; callers depend on that difference to know whether to retry.
  put(file, credential_json(kMarker));
  EXPECT_EQ(auth0::read_durable_credential(kKey).outcome, CredentialRead::Outcome::absent);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SecretService, FilesWrittenWithTheSecretAreReadThenMovedOnTheNextWrite) {
  const fs::path token_file = auth::stored_token_path("g");
  // A plain token file, as left by a save without a keyring. The read drops the newline and needs
  // no keyring item; the next save puts the new token in the keyring and leaves the marker in the
  // file.
  put(token_file, "old-tok\n");
  EXPECT_EQ(auth::read_stored_token("g").value_or(""), "old-tok");
  ASSERT_TRUE(auth::save_stored_token("g", "new-tok"));
  EXPECT_EQ(slurp(token_file), kMarkerText);
  EXPECT_EQ(auth::read_stored_token("g").value_or(""), "new-tok");

  const fs::path cred_file = auth0::credential_file_path(kKey);
  put(cred_file, credential_json("rt-old"));
  CredentialRead old_read = auth0::read_durable_credential(kKey);
  ASSERT_EQ(old_read.outcome, CredentialRead::Outcome::found);
  EXPECT_EQ(old_read.credential->refresh_token, "rt-old");
  ASSERT_TRUE(auth0::write_credential_file(kKey, sample_config(), "rt-new"));
  EXPECT_EQ(slurp(cred_file), credential_json(kMarker));
  EXPECT_EQ(auth0::read_durable_credential(kKey).credential->refresh_token, "rt-new");
}

// A marker copied into another data home does not reach this one's secret.
TEST_F(SecretService, ItemsBelongToTheFileThatNamesThem) {
  ASSERT_TRUE(auth::save_stored_token("g", "tok-1"));
  // Taken before XDG_DATA_HOME changes, since the path follows that variable: the same id "g"
  // names a different file afterwards, and so a different keyring item.
  const fs::path first = auth::stored_token_path("g");
  char tmpl[] = "/tmp/quill-secrets-other-XXXXXX";
  const fs::path other = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", other.c_str(), 1);
  put(auth::stored_token_path("g"), slurp(first));
  EXPECT_FALSE(auth::read_stored_token("g"));
  // TearDown removes home_ alone, so this second directory has to be removed here.
  fs::remove_all(other);
}

// The first two end with no service on the bus and differ in whether this process has used it
// since its last reset. In the third the service keeps its name on the bus, so it looks present
// but each request runs into the time limit.
enum class Loss { stopped_while_running, gone_before_first_use, stops_answering };
struct LossCase {
  const char* name;
  Loss loss;
};
constexpr LossCase kLosses[] = {{"service stopped while running", Loss::stopped_while_running},
                                {"bus without a service", Loss::gone_before_first_use},
                                {"service that stops answering", Loss::stops_answering}};

// Both secrets kept in the keyring, then the keyring lost as the case says.
class LostService : public SecretService {
 protected:
  // Returns void because the ASSERT macros return from the function they stand in. It repeats the
  // start and the bus setup of SetUp, as the tests call it once per case and not once per test.
  void keep_then_lose(Loss loss) {
    ASSERT_TRUE(keyring_->start_keyring());
    use_bus(keyring_->address());
    ASSERT_TRUE(auth::save_stored_token("g", "tok-1"));
    ASSERT_TRUE(auth0::write_credential_file(kKey, sample_config(), "rt-1"));
    // Proves that the token went to the keyring before the keyring is taken away; with a plain
    // file the later checks would say nothing about markers.
    ASSERT_EQ(slurp(auth::stored_token_path("g")), kMarkerText);
    if (loss == Loss::stops_answering) {
      // Set after the saves, which get the usual limit, so that only the requests to the paused
      // daemon are cut off at 50 ms.
      secrets::testing::set_exchange_limit(std::chrono::milliseconds(50));
      ASSERT_TRUE(keyring_->pause_keyring(true));
    } else {
      keyring_->stop_keyring();
    }
    // Comes after the stop, so the next use starts afresh on a bus that has no service. Without it
    // this case would be the same as stopped_while_running.
    if (loss == Loss::gone_before_first_use) secrets::testing::reset();
  }
  // Serves all three cases: a paused daemon is resumed, a stopped one is started, and the time
  // limit is lifted before the next request. The manual clock moves by 31 seconds so that no test
  // has to sleep.
  void bring_back() {
    keyring_->pause_keyring(false);
    ASSERT_TRUE(keyring_->start_keyring());
    secrets::testing::set_exchange_limit(std::nullopt);
    clock_->advance(std::chrono::seconds(31));  // past the pause after a stall
  }
  // Must stay above use_clock_: members are initialised in declaration order, and the override
  // takes this clock.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ClockOverride use_clock_{clock_};
};

// A keyring that cannot hand out a secret now signs nobody out: the credential is a failed
// read (the session is retried later) and both files stay; once the keyring is back, the same
// files read as before, and one slow answer has not moved later secrets into files.
TEST_F(LostService, MarkersReadAsFailuresUntilTheServiceIsBack) {
  for (const LossCase& c : kLosses) {
    SCOPED_TRACE(c.name);
    keep_then_lose(c.loss);
    auth0::ResolvedAuth0Config resolved;
    resolved.config = sample_config();
    ::testing::internal::CaptureStderr();
    // The second attempt shows that a failure is not remembered as a sign-out. Each attempt's
    // refresh logs one line, which is why the captured text must be the line twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(auth::read_stored_token("g"));
      EXPECT_EQ(auth0::read_durable_credential(kKey).outcome, CredentialRead::Outcome::read_failed);
      auto refreshed = auth0::refresh_durable_session(kKey, resolved);
      // A refresh that succeeds is turned into a text that cannot match, so error() is read on
      // failure alone.
      EXPECT_EQ(refreshed ? "a session or none" : refreshed.error(), auth0::token_texts::kDurableUnavailable);
    }
    const std::string line =
        "Quillmere Pellucine durable session unavailable: game=quillmere-prod, reason=credential_read_failed\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + line);
    EXPECT_EQ(slurp(auth::stored_token_path("g")), kMarkerText);
    EXPECT_EQ(slurp(auth0::credential_file_path(kKey)), credential_json(kMarker));

    bring_back();
    EXPECT_EQ(auth::read_stored_token("g").value_or("-"), "tok-1");
    CredentialRead back = auth0::read_durable_credential(kKey);
    ASSERT_EQ(back.outcome, CredentialRead::Outcome::found);
    EXPECT_EQ(back.credential->refresh_token, "rt-1");
    ASSERT_TRUE(auth::save_stored_token("g", "tok-2"));
    EXPECT_EQ(slurp(auth::stored_token_path("g")), kMarkerText);
    EXPECT_EQ(auth::read_stored_token("g").value_or("-"), "tok-2");
  }
}

// Saves while the keyring is lost: a service that is gone leaves the secrets to user-only files
// with one warning; one that is there but silent fails the save and writes no secret anywhere.
TEST_F(LostService, SavesGoToFilesOnlyWhenTheServiceIsGone) {
  for (const LossCase& c : kLosses) {
    SCOPED_TRACE(c.name);
    keep_then_lose(c.loss);
    ::testing::internal::CaptureStderr();
    Status token = auth::save_stored_token("g", "tok-2");
    bool credential = auth0::write_credential_file(kKey, sample_config(), "rt-2");
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.loss == Loss::stops_answering) {
      EXPECT_EQ(token.ok() ? "" : token.error(), "Failed to write auth token: the Secret Service is unavailable");
      EXPECT_FALSE(credential);
      EXPECT_EQ(err, "");
      // The failed token save leaves the earlier marker in its file, whereas the failed credential
      // write below removes its file.
      EXPECT_EQ(slurp(auth::stored_token_path("g")), kMarkerText);
      EXPECT_FALSE(fs::exists(auth0::credential_file_path(kKey)));  // a failed write keeps none
    } else {
      EXPECT_TRUE(token);
      EXPECT_TRUE(credential);
      // Two secrets fall back to files here, yet the text must hold the warning once. It is
      // expected again in the next case, after the keyring has been back in between.
      EXPECT_EQ(err, std::string(texts::kFileFallbackWarning) + "\n");
      EXPECT_EQ(slurp(auth::stored_token_path("g")), "tok-2");
      EXPECT_EQ(mode_of(auth::stored_token_path("g")), 0600u);
      EXPECT_EQ(slurp(auth0::credential_file_path(kKey)), credential_json("rt-2"));
    }
    bring_back();
  }
}

}  // namespace
}  // namespace quill::secrets::test

/*
 * Exercises the on-disk credential store against a real temporary folder: writing, reading,
 * deleting and locking the one JSON file kept for a key. Each test gets its own data home through
 * an environment variable, and small helpers plant files by hand to build the state under test.
 * The lock tests add a manual clock, on which polls cost no real time, and then a forked process
 * that really holds the lock. The last test returns to the real clock and lets threads race. In
 * the forked tests the holder must be let go before the temporary folder is removed.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auth0/credential_store.h"
#include "auth0/texts_tokens.h"
#include "fakes/test_support.h"
#include "util/base/manual_clock.h"

namespace quill::auth0 {
namespace {
using fakes::slurp;
namespace fs = std::filesystem;
using Outcome = CredentialRead::Outcome;

const std::string kKey = "quillmere-prod";

Auth0Config sample_config() {
  return Auth0Config{"auth.quillmere.test",
                     "client-1",
                     {"openid", "profile", "email", "offline_access"},
                     {"http://127.0.0.1:42819/oauth2/callback"},
                     "https://quillmere.example/entitlements"};
}

// Spells out sample_config() as compact JSON in the same field order. The write test compares the
// stored file byte for byte with text built from this, so the two have to change together.
const std::string kConfigJson =
    R"({"domain":"auth.quillmere.test","clientId":"client-1",)"
    R"("scopes":["openid","profile","email","offline_access"],)"
    R"("callbackUrls":["http://127.0.0.1:42819/oauth2/callback"],)"
    R"("entitlementClaim":"https://quillmere.example/entitlements"})";

// Builds the record by plain concatenation with no escaping, so the arguments must already be fit
// to stand inside JSON. The extra text lands just before the closing brace and needs its own
// leading comma.
std::string credential_json(std::string_view game_id = "quillmere-prod",
                            std::string_view token = "rt-1", std::string_view extra = "") {
  return R"({"version":1,"gameId":")" + std::string(game_id) + R"(","config":)" + kConfigJson +
         R"(,"refreshToken":")" + std::string(token) + "\"" + std::string(extra) + "}";
}

// An existing file is truncated. A missing parent folder leaves nothing written and raises no
// error, which is why callers create the directory first.
void put(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Dot files are listed too, so comparing the whole set also catches leftover temporaries and lock
// files. The directory must exist, or the iterator throws.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Splits the time into whole seconds and the remaining nanoseconds, so 1.5 s becomes 1 and
// 500'000'000. Links are not followed, which lets a lock test age a symlink itself.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ns / 1'000'000'000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

// The pid of a process that has exited and been reaped.
pid_t exited_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Reaping has to come first: an exited child that nobody has waited for still occupies its pid.
  return pid;
}

// A private data home per test, so every path lands in a temporary folder.
class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name into this buffer, so it has to be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/quill-cred-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path dir() const { return credential_dir(); }
  fs::path file() const { return credential_file_path(kKey); }
  fs::path lock_path() const { return dir() / ".quillmere-prod.lock"; }
  void make_dir() const { fs::create_directories(dir()); }

  fs::path home_;
};

TEST_F(CredentialStore, WritesCompactUserOnlyFileAndReadsItBack) {
  ASSERT_TRUE(write_credential_file(kKey, sample_config(), "rt-1"));
  EXPECT_EQ(file(), home_ / "Kavrowerk/GameLauncher/manifest-cache/.auth0_credentials/quillmere-prod.json");
  EXPECT_EQ(slurp(file()), credential_json());
  EXPECT_EQ(fs::status(dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(dir()), std::set<std::string>{"quillmere-prod.json"});
  EXPECT_TRUE(durable_credential_exists(kKey));

  ASSERT_TRUE(write_credential_file(kKey, sample_config(), "rt-2"));  // replaces it whole
  CredentialRead got = read_durable_credential(kKey);
  ASSERT_EQ(got.outcome, Outcome::found);
  EXPECT_EQ(got.credential->refresh_token, "rt-2");
  EXPECT_EQ(got.credential->game_id, kKey);
  EXPECT_EQ(got.credential->config, sample_config());
}

// Tells the four outcomes apart: absent when the directory or file is missing, found for a good
// record, invalid when something sits at the file path but is not an acceptable record, and
// read_failed when the directory itself is a link or a plain file. The pipe has no writer, so a
// read that blocked on opening it would hang the test.
TEST_F(CredentialStore, ReadOutcomes) {
  // Spaces after a JSON value are legal, so padding reaches the size limit without changing the
  // record. One more space then fails on size alone.
  std::string padded = credential_json();
  padded.resize(kCredentialMaxBytes, ' ');
  const fs::path elsewhere = home_ / "elsewhere";
  struct Case {
    std::string name;
    std::function<void()> setup;
    Outcome want;
  };
  const Case cases[] = {
      {"no directory", [] {}, Outcome::absent},
      {"no file", [&] { make_dir(); }, Outcome::absent},
      {"valid", [&] { make_dir(); put(file(), credential_json()); }, Outcome::found},
      {"array form",
       [&] { make_dir(); put(file(), R"([1,"quillmere-prod",)" + kConfigJson + R"(,"rt-1"])"); },
       Outcome::found},
      {"exactly the limit", [&] { make_dir(); put(file(), padded); }, Outcome::found},
      {"one byte over", [&] { make_dir(); put(file(), padded + " "); }, Outcome::invalid},
      {"extra key",
       [&] { make_dir(); put(file(), credential_json(kKey, "rt-1", R"(,"note":1)")); },
       Outcome::invalid},
      {"version 2",
       [&] {
         make_dir();
         std::string t = credential_json();
         // The first ":1," in the text belongs to the version member, so only that number changes.
         put(file(), t.replace(t.find(":1,"), 3, ":2,"));
       },
       Outcome::invalid},
      {"product id instead of the key",
       [&] { make_dir(); put(file(), credential_json("quillmere-dev")); }, Outcome::invalid},
      {"refresh token with a space", [&] { make_dir(); put(file(), credential_json(kKey, "rt 1")); },
       Outcome::invalid},
      {"empty refresh token", [&] { make_dir(); put(file(), credential_json(kKey, "")); },
       Outcome::invalid},
      {"config without clientId",
       [&] {
         make_dir();
         put(file(), R"({"version":1,"gameId":"quillmere-prod","config":{"domain":"d"},)"
                     R"("refreshToken":"rt"})");
       },
       Outcome::invalid},
      {"truncated", [&] { make_dir(); put(file(), credential_json().substr(0, 40)); },
       Outcome::invalid},
      {"file is a link",
       [&] {
         // The target is a valid record, so the refusal can only come from the path being a link.
         make_dir();
         put(home_ / "real.json", credential_json());
         fs::create_symlink(home_ / "real.json", file());
       },
       Outcome::invalid},
      {"file is a directory", [&] { fs::create_directories(file()); }, Outcome::invalid},
      {"file is a pipe", [&] { make_dir(); ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); },
       Outcome::invalid},
      {"directory is a link",
       [&] {
         fs::create_directories(elsewhere);
         put(elsewhere / "quillmere-prod.json", credential_json());
         fs::create_directories(dir().parent_path());
         fs::create_directory_symlink(elsewhere, dir());
       },
       Outcome::read_failed},
      {"directory is a file",
       [&] { fs::create_directories(dir().parent_path()); put(dir(), "x"); }, Outcome::read_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The cases share one fixture, so each one wipes what the last left behind before its own
    // setup runs.
    fs::remove_all(home_, ec);
    fs::create_directories(home_);
    c.setup();
    CredentialRead got = read_durable_credential(kKey);
    EXPECT_EQ(got.outcome, c.want);
    EXPECT_EQ(got.credential.has_value(), c.want == Outcome::found);
  }
}

// A failed durable write does not leave the previous token in place: the stored file and the
// planted temporary are both gone afterwards. The caller gets a fixed text, while stderr names the
// game and the reason.
TEST_F(CredentialStore, FailedWriteDeletesTheStoredCredential) {
  ASSERT_TRUE(write_credential_file(kKey, sample_config(), "rt-1"));
  put(dir() / ".quillmere-prod.json.1b4e28ba-2fa1-41d2-883f-0016d3cca427.tmp", "crash leftover");
  const std::string huge(kCredentialMaxBytes, 'r');  // the record would pass the limit

  ::testing::internal::CaptureStderr();
  Status st = write_durable_credential(kKey, sample_config(), huge);
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(st.ok() ? "" : st.error(), token_texts::kDurableUnavailable);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(entries(dir()).empty());
  EXPECT_NE(err.find("Quillmere Pellucine durable session unavailable: game=quillmere-prod, "
                     "reason=credential_write_failed\n"),
            std::string::npos);
  // The token is a run of the letter r, so finding four in a row would mean that part of it had
  // reached the log.
  EXPECT_EQ(err.find("rrrr"), std::string::npos);
}

TEST_F(CredentialStore, LinkedDirectoryIsRefusedByEveryOperation) {
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dir().parent_path());
  fs::create_directory_symlink(elsewhere, dir());
  auto clock = std::make_shared<ManualClock>();
  ClockOverride use(clock);

  EXPECT_FALSE(open_credential_store(kKey));
  // No sleeps means that the refusal is immediate and is not polled like a held lock.
  EXPECT_TRUE(clock->sleeps().empty());
  EXPECT_FALSE(write_credential_file(kKey, sample_config(), "rt-1"));
  EXPECT_EQ(read_durable_credential(kKey).outcome, Outcome::read_failed);
  EXPECT_TRUE(entries(elsewhere).empty());
}

TEST_F(CredentialStore, DeleteRemovesOnlyThisCredentialsTemporaries) {
  delete_durable_credential(kKey);  // nothing there: silently fine
  make_dir();
  // A temporary belongs to the key when its name starts with ".quillmere-prod.json." and ends with
  // ".tmp"; the part between may be empty, as in the name with two dots. Of the near misses, one
  // has another key, one lacks the leading dot and one has text after the suffix.
  for (auto name : {"quillmere-prod.json", ".quillmere-prod.json.abc.tmp", ".quillmere-prod.json..tmp",
                    ".quillmere-dev.json.abc.tmp", "quillmere-prod.json.abc.tmp",
                    ".quillmere-prod.json.abc.tmp.keep", "other.json"})
    put(dir() / name, "x");
  delete_durable_credential(kKey);
  EXPECT_EQ(entries(dir()), (std::set<std::string>{".quillmere-dev.json.abc.tmp",
                                                   "quillmere-prod.json.abc.tmp",
                                                   ".quillmere-prod.json.abc.tmp.keep",
                                                   "other.json"}));
  EXPECT_FALSE(durable_credential_exists(kKey));
}

TEST_F(CredentialStore, StoringWithoutUsableRefreshTokenForgetsTheCredential) {
  ASSERT_TRUE(write_credential_file(kKey, sample_config(), "rt-1"));
  TokenResponse tokens{"at", std::nullopt, "id", "bearer", 60};
  ResolvedAuth0Config resolved;
  resolved.config = sample_config();
  // Tries an absent token, an empty one and one containing a space. The credential is written only
  // before the loop, so the first round proves the deletion and the later ones that nothing is
  // stored again.
  for (std::optional<std::string> rt : {std::optional<std::string>{}, std::optional<std::string>{""},
                                        std::optional<std::string>{"a b"}}) {
    ::testing::internal::CaptureStderr();
    auto got = store_durable_session(kKey, resolved, (tokens.refresh_token = rt, tokens), {});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.ok() ? "" : got.error(), token_texts::kDurableUnavailable);
    EXPECT_NE(err.find("reason=missing_refresh_token"), std::string::npos);
    EXPECT_FALSE(fs::exists(file()));
  }
}

// Lock attempts run on a ManualClock: the 25 ms polls advance it instead of waiting.
class CredentialLockTest : public CredentialStore {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // Declared after clock_, because members are initialised in order and the override needs a clock
  // that already exists.
  ClockOverride use_{clock_};
};

TEST_F(CredentialLockTest, TakesAFreeLockAndReleasesIt) {
  auto lock = open_credential_store(kKey);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->path, lock_path());
  EXPECT_EQ(slurp(lock_path()), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(fs::status(lock_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(open_credential_store(kKey));  // held, even against ourselves
  release_credential_lock(*lock);
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_TRUE(open_credential_store(kKey));
}

TEST_F(CredentialLockTest, StaleLocksAreTakenOverAndOthersWaitedOut) {
  const auto now = clock_->wall_now();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> place;
    bool taken;
    std::chrono::milliseconds slept{0};  // when taken
  };
  // Process 1 lives as long as the machine: a peer that knows only the file, and holds no
  // flock, is waited for by the age of its file.
  auto file_aged = [&](std::chrono::milliseconds age, std::string content = "1\n") {
    return [=, this](const fs::path& p) {
      put(p, content);
      set_mtime(p, clock_->wall_now() - age);  // the waits of earlier cases moved the clock
    };
  };
  const std::string gone = std::to_string(exited_pid()) + "\n";
  // A file naming a dead process, or this one while it holds no flock, is taken at once although
  // it is only a second old. Otherwise age decides, with 600 s as the limit: 599.9 s needs four
  // polls of 25 ms to get there, while 500 s has only reached 545 s when the 45 s of waiting end.
  // Directories and links are left alone even when an hour old.
  const Case cases[] = {
      {"young, its process gone", file_aged(std::chrono::seconds(1), gone), true},
      {"young, naming this process", file_aged(std::chrono::seconds(1), std::to_string(::getpid()) + "\n"),
       true},
      {"young, no pid written yet", file_aged(std::chrono::seconds(1), ""), false},
      {"young, not a pid", file_aged(std::chrono::seconds(1), "12ab\n"), false},
      {"600 s old, not a pid", file_aged(std::chrono::seconds(600), "12ab\n"), true},
      {"600 s old", file_aged(std::chrono::seconds(600)), true},
      {"a day old", file_aged(std::chrono::hours(24)), true},
      // Stale once the waiting has made it 600 whole seconds old.
      {"599.9 s old", file_aged(std::chrono::milliseconds(599'900)), true,
       std::chrono::milliseconds(100)},
      {"500 s old", file_aged(std::chrono::seconds(500)), false},
      {"young", file_aged(std::chrono::seconds(1)), false},
      {"from the future", file_aged(-std::chrono::seconds(1000)), false},
      {"a directory", [&](const fs::path& p) { fs::create_directory(p); set_mtime(p, now - std::chrono::hours(1)); }, false},
      {"a link to an old file",
       [&](const fs::path& p) {
         // Both the target and the link are made old, so age cannot be the reason that the link is
         // left alone.
         file_aged(std::chrono::hours(1))(home_ / "old");
         fs::create_symlink(home_ / "old", p);
         set_mtime(p, now - std::chrono::hours(1));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(home_, ec);
    make_dir();
    c.place(lock_path());
    // The clock adds up sleeps across the cases, so only the difference belongs to this one.
    auto before = clock_->total_slept();
    auto lock = open_credential_store(kKey);
    auto slept = clock_->total_slept() - before;
    EXPECT_EQ(lock.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(slept, c.slept);
      EXPECT_EQ(slurp(lock_path()), std::to_string(::getpid()) + "\n");
    } else {
      // Polled every 25 ms for 45 s, and whatever sat there is still there.
      EXPECT_EQ(slept, std::chrono::seconds(45));
      EXPECT_TRUE(fs::exists(fs::symlink_status(lock_path())));
    }
  }
}

// The lock file is the only guard between launcher processes: a second real process holds it.
class CrossProcessLock : public CredentialLockTest {
 protected:
  // Forks a holder that takes the lock, reports, and releases it when told (or on EOF).
  void start_holder() {
    ASSERT_EQ(::pipe(to_child_), 0);
    ASSERT_EQ(::pipe(from_child_), 0);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // The child has to open the lock itself: a flock taken before the fork would be shared with
      // the parent and would not stand for a second owner.
      auto lock = open_credential_store(kKey);
      char c = lock ? 'y' : 'n';
      (void)!::write(from_child_[1], &c, 1);
      (void)!::read(to_child_[0], &c, 1);
      if (lock) release_credential_lock(*lock);
      ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the lock is known to be held when start_holder()
    // returns. An 'n' means that the child failed to get it.
    ASSERT_EQ(::read(from_child_[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
  }
  void let_holder_go() {
    // Makes a second call harmless: the clock hook, a test that reaped the child itself and
    // TearDown() can all lead here.
    if (child_ <= 0) return;
    char c = 'g';
    (void)!::write(to_child_[1], &c, 1);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }
  void TearDown() override {
    // The holder releases a file inside the temporary home, so it has to finish before the base
    // class removes that folder. Descriptors still at -1 make close() fail without effect.
    let_holder_go();
    for (int fd : {to_child_[0], to_child_[1], from_child_[0], from_child_[1]}) ::close(fd);
    CredentialLockTest::TearDown();
  }
  int to_child_[2] = {-1, -1};
  int from_child_[2] = {-1, -1};
  pid_t child_ = -1;
};

TEST_F(CrossProcessLock, WaitsForTheOtherProcessThenTakesTheLock) {
  make_dir();
  start_holder();
  pid_t holder = child_;
  EXPECT_NE(slurp(lock_path()), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(slurp(lock_path()), std::to_string(holder) + "\n");
  // The other process lets go during our third poll.
  int polls = 0;
  // The hook runs as part of the store's own sleep. On the third one it waits for the holder to
  // exit, so the next attempt finds the lock free and exactly three sleeps are counted.
  clock_->on_sleep([&](std::chrono::milliseconds) {
    if (++polls == 3) let_holder_go();
  });
  auto lock = open_credential_store(kKey);
  clock_->on_sleep(nullptr);
  ASSERT_TRUE(lock);
  EXPECT_EQ(clock_->sleeps().size(), 3u);
  EXPECT_EQ(slurp(lock_path()), std::to_string(::getpid()) + "\n");
}

// A holder killed with the lock held leaves its file behind; its flock dies with it.
TEST_F(CrossProcessLock, LockOfAKilledHolderIsTakenOverAtOnce) {
  make_dir();
  start_holder();
  ASSERT_EQ(::kill(child_, SIGKILL), 0);
  int status = 0;
  // Once the child is reaped, the kernel has closed its descriptors and dropped the flock; trying
  // earlier could still meet a held lock.
  ASSERT_EQ(::waitpid(child_, &status, 0), child_);
  child_ = -1;
  ASSERT_TRUE(fs::exists(lock_path()));

  auto lock = open_credential_store(kKey);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(clock_->sleeps().empty());
  EXPECT_EQ(slurp(lock_path()), std::to_string(::getpid()) + "\n");
  EXPECT_FALSE(open_credential_store(kKey));  // and it is ours now
  release_credential_lock(*lock);
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(CrossProcessLock, GivesUpWhileTheOtherProcessHoldsIt) {
  make_dir();
  start_holder();
  EXPECT_FALSE(open_credential_store(kKey));
  EXPECT_GE(clock_->total_slept(), std::chrono::seconds(45));
  EXPECT_TRUE(fs::exists(lock_path()));  // still the holder's
}

// Real clock: writers genuinely wait for one another.
TEST_F(CredentialStore, ConcurrentWritersLeaveOneWholeCredential) {
  constexpr int kThreads = 4, kRounds = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::string token = "rt-" + std::to_string(t) + "-" + std::to_string(r);
        bool locked = (r % 2 == 0);  // half the writes skip the lock: the rename still keeps files whole
        ScopedCredentialLock lock(locked ? open_credential_store(kKey) : std::nullopt);
        if ((locked && !lock.held()) || !write_credential_file(kKey, sample_config(), token))
          ++failures;
        // Another thread may have replaced the file by now, so the check asks only for a whole
        // record and not for this round's token.
        if (read_durable_credential(kKey).outcome != Outcome::found) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  CredentialRead got = read_durable_credential(kKey);
  ASSERT_EQ(got.outcome, Outcome::found);
  EXPECT_EQ(got.credential->refresh_token.rfind("rt-", 0), 0u);
  EXPECT_EQ(entries(dir()), std::set<std::string>{"quillmere-prod.json"});
}

}  // namespace
}  // namespace quill::auth0

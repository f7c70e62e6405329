#include "auth0/credential_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "auth/stored_tokens.h"
#include "auth0/session.h"
#include "auth0/texts_tokens.h"
#include "manifest/dirs.h"
#include "secrets/secret_store.h"
#include "util/base/clock.h"
#include "util/base/files.h"
#include "util/base/text.h"
#include "util/json/read.h"
#include "util/json/write.h"

namespace quill::auth0 {
namespace fs = std::filesystem;
namespace {

constexpr long long kStaleLockSeconds = 599;  // older than this (600 s and up) is stale
constexpr long long kLockWaitSeconds = 44;
constexpr std::chrono::milliseconds kLockPoll{25};
// The credential and the lock hold nothing for anyone else, and are never made through a link.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFileMode = 0600;

std::string file_name(const std::string& key) { return auth::sanitize_game_id_chars(key) + ".json"; }

// A real directory, not a link to one.
bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the credential directory (user-only) and its parents, then checks it is private.
bool ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return is_private_dir(dir);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A regular lock file last modified 600 s ago or earlier; a time ahead of ours never counts.
bool is_stale_lock(const struct stat& st) {
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  auto now = quill::clock().wall_now();
  if (mtime > now) return false;
  return std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count() > kStaleLockSeconds;
}

// The process named in a lock file, while it lives. A peer that knows only the file holds
// the lock without an flock, so a free flock alone does not prove its holder gone.
bool names_live_process(int fd) {
  char buf[32];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 1 || buf[n - 1] != '\n') return true;  // not written yet: judge by age alone
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(buf, buf + n - 1, pid);
  if (ec != std::errc() || end != buf + n - 1 || pid <= 0) return true;
  return pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool write_pid(int fd) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
         write_all(fd, std::to_string(::getpid()) + "\n") && ::fsync(fd) == 0;
}

enum class LockTry { taken, busy, failed };

// The lock is the file (for peers that know only the file) and an flock on it, which the
// system drops when its holder dies: a file whose flock is free and whose process is gone
// is taken over at once, in place, so the file never disappears in between.
LockTry try_lock(const fs::path& lock, int& out_fd) {
  int fd = ::open(lock.c_str(), kCreateFlags, kFileMode);
  if (fd >= 0) {
    // Whoever looks in before the pid is written sees an empty file and leaves it alone.
    if (::flock(fd, LOCK_EX) == 0 && write_pid(fd)) {
      out_fd = fd;
      return LockTry::taken;
    }
    ::unlink(lock.c_str());
    ::close(fd);
    return LockTry::failed;
  }
  if (errno != EEXIST) return LockTry::failed;

  fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LockTry::busy;  // released meanwhile, a link, or not ours to open
  struct stat held {}, named {};
  bool ours = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
              ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(lock.c_str(), &named) == 0 &&
              held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
              (!names_live_process(fd) || is_stale_lock(held)) && write_pid(fd);
  if (!ours) {
    ::close(fd);
    return LockTry::busy;
  }
  out_fd = fd;
  return LockTry::taken;
}

CredentialRead outcome(CredentialRead::Outcome o) { return CredentialRead{o, std::nullopt}; }

// The refresh token lives in the Secret Service when one is reachable; the file then holds
// the marker in its refreshToken field.
secrets::Item secret_item(const std::string& key) {
  return {secrets::Kind::auth0_refresh, auth::sanitize_game_id_chars(key), credential_file_path(key)};
}

}  // namespace

std::string_view reason_name(DurableSessionReason reason) {
  switch (reason) {
    case DurableSessionReason::missing_refresh_token: return "missing_refresh_token";
    case DurableSessionReason::credential_write_failed: return "credential_write_failed";
    case DurableSessionReason::credential_read_failed: return "credential_read_failed";
    case DurableSessionReason::credential_invalid: return "credential_invalid";
    case DurableSessionReason::credential_lock_unavailable: return "credential_lock_unavailable";
  }
  return "credential_invalid";
}

std::string durable_session_unavailable(const std::string& key, DurableSessionReason reason) {
  std::string line = token_texts::fill(token_texts::kDurableLine, {key, reason_name(reason)});
  std::fprintf(stderr, "%s\n", line.c_str());
  return std::string(token_texts::kDurableUnavailable);
}

fs::path credential_dir() { return manifest::persistent_cache_dir() / ".auth0_credentials"; }

fs::path credential_file_path(const std::string& key) { return credential_dir() / file_name(key); }

std::optional<CredentialLock> open_credential_store(const std::string& key) {
  fs::path dir = credential_dir();
  if (!ensure_private_dir(dir)) return std::nullopt;
  fs::path lock = dir / ("." + auth::sanitize_game_id_chars(key) + ".lock");
  auto start = quill::clock().mono_now();
  for (;;) {
    int fd = -1;
    LockTry t = try_lock(lock, fd);
    if (t == LockTry::taken) return CredentialLock{lock, fd};
    if (t == LockTry::failed) return std::nullopt;
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(quill::clock().mono_now() - start);
    if (waited.count() > kLockWaitSeconds) return std::nullopt;
    quill::clock().sleep_for(kLockPoll);
  }
}

// The file goes first, while the flock still keeps others from taking it over.
void release_credential_lock(const CredentialLock& lock) {
  ::unlink(lock.path.c_str());
  if (lock.fd >= 0) ::close(lock.fd);
}

bool write_credential_file(const std::string& key, const Auth0Config& config,
                           const std::string& refresh_token) {
  auto kept = secrets::stored_form(secret_item(key), refresh_token);
  StoredAuth0Credential record{1, key, config, kept.value_or("")};
  fs::path target = credential_file_path(key);
  bool written = false;
  if (kept && ensure_private_dir(target.parent_path())) {
    std::string text = json::write(record);
    // Exclusive temporary sibling, flushed, renamed over the target, directory flushed; a
    // failed attempt removes its temporary file. No in-place fallback for a credential.
    written = text.size() <= kCredentialMaxBytes &&
              write_file_atomic(target, text, FileMode::UserOnly).ok();
  }
  if (!written) delete_durable_credential(key);
  return written;
}

Status write_durable_credential(const std::string& key, const Auth0Config& config,
                                const std::string& refresh_token) {
  if (write_credential_file(key, config, refresh_token)) return {};
  remove_auth0_session(key);
  return err(durable_session_unavailable(key, DurableSessionReason::credential_write_failed));
}

void delete_durable_credential(const std::string& key) {
  fs::path target = credential_file_path(key);
  ::unlink(target.c_str());
  secrets::forget(secret_item(key));
  DIR* d = ::opendir(target.parent_path().c_str());
  if (!d) return;
  const std::string prefix = "." + file_name(key) + ".";
  while (dirent* e = ::readdir(d)) {
    std::string name = to_valid_utf8(e->d_name);
    if (name.size() >= prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

CredentialRead read_durable_credential(const std::string& key) {
  using O = CredentialRead::Outcome;
  fs::path target = credential_file_path(key);
  struct stat st {};
  if (::lstat(target.parent_path().c_str(), &st) != 0)
    return outcome(errno == ENOENT ? O::absent : O::read_failed);
  if (!S_ISDIR(st.st_mode)) return outcome(O::read_failed);
  if (::lstat(target.c_str(), &st) != 0) return outcome(errno == ENOENT ? O::absent : O::read_failed);
  // Anything but a plain file (a link, a directory, a pipe that would block) is not ours.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kCredentialMaxBytes)
    return outcome(O::invalid);

  int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return outcome(errno == ELOOP ? O::invalid : O::read_failed);
  std::string text;
  char buf[8192];
  bool failed = false;
  while (text.size() <= kCredentialMaxBytes) {
    std::size_t want = std::min(sizeof buf, kCredentialMaxBytes + 1 - text.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failed) return outcome(O::read_failed);
  if (text.size() > kCredentialMaxBytes) return outcome(O::invalid);

  auto record = json::read<StoredAuth0Credential>(text);
  if (!record || record->version != 1 || record->game_id != key ||
      !is_valid_refresh_token_text(record->refresh_token))
    return outcome(O::invalid);
  // A marker whose secret is gone is no credential at all; one the keyring cannot hand out
  // now is a failed read, so the credential stays for a later try.
  auto refresh_token = secrets::resolve(secret_item(key), record->refresh_token);
  if (refresh_token.state == secrets::Resolved::State::gone) return outcome(O::absent);
  if (refresh_token.state == secrets::Resolved::State::unavailable) return outcome(O::read_failed);
  if (!is_valid_refresh_token_text(refresh_token.value)) return outcome(O::invalid);
  record->refresh_token = std::move(refresh_token.value);
  return CredentialRead{O::found, std::move(record).value()};
}

Result<Auth0Session> store_durable_session(const std::string& key,
                                           const ResolvedAuth0Config& resolved,
                                           const TokenResponse& tokens,
                                           const IdTokenClaims& claims) {
  if (!tokens.refresh_token || !is_valid_refresh_token_text(*tokens.refresh_token)) {
    remove_auth0_session(key);
    delete_durable_credential(key);
    return err(durable_session_unavailable(key, DurableSessionReason::missing_refresh_token));
  }
  if (Status st = write_durable_credential(key, resolved.config, *tokens.refresh_token); !st)
    return err(st.error());
  return record_auth0_session(key, resolved.config, tokens, claims);
}

bool durable_credential_exists(const std::string& key) {
  struct stat st {};
  return ::stat(credential_file_path(key).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace quill::auth0

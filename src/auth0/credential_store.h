#pragma once
// The durable Auth0 credential: one small user-only JSON file per session key under
// <persistent cache>/.auth0_credentials, written through an exclusive temporary file and a
// rename, and guarded across launcher processes by a lock file with an flock on it. Every
// operation blocks; in this process callers hold auth0_session_lock around lock, read, write
// and delete.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth0/config.h"
#include "auth0/jwt_verify.h"
#include "auth0/session.h"
#include "auth0/token_endpoint.h"
#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::auth0 {

enum class DurableSessionReason {
  missing_refresh_token = 0,
  credential_write_failed = 1,
  credential_read_failed = 2,
  credential_invalid = 3,
  credential_lock_unavailable = 4,
};
std::string_view reason_name(DurableSessionReason reason);

// Prints "Quillmere Pellucine durable session unavailable: game=<key>, reason=<name>" on stderr
// and returns the one text the page sees. The reason never leaves the process.
std::string durable_session_unavailable(const std::string& key, DurableSessionReason reason);

struct StoredAuth0Credential {
  std::uint32_t version = 1;
  std::string game_id;  // the session key, not the product id
  Auth0Config config;
  // The secret. Only the file's writer and reader touch it, so it can move to another keeper.
  std::string refresh_token;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("StoredAuth0Credential", field("version", &StoredAuth0Credential::version),
                  field("gameId", &StoredAuth0Credential::game_id),
                  field("config", &StoredAuth0Credential::config),
                  field("refreshToken", &StoredAuth0Credential::refresh_token))
        .strict()
        .complete_arrays();
  }
};

inline constexpr std::size_t kCredentialMaxBytes = 65'536;

// The lock file this process holds, and the descriptor carrying its flock; releasing it
// deletes the file and closes the descriptor.
struct CredentialLock {
  std::filesystem::path path;
  int fd = -1;
};

std::filesystem::path credential_dir();
std::filesystem::path credential_file_path(const std::string& key);  // creates nothing

// Waits up to 45 s (25 ms polls) for the key's lock; a lock file whose holder has died, or
// one 600 s old or older that no live process holds an flock on, is taken over. Nothing means
// "credential_lock_unavailable". Release it on every path.
std::optional<CredentialLock> open_credential_store(const std::string& key);
void release_credential_lock(const CredentialLock& lock);  // failures are ignored

// Holds a lock and releases it when it goes out of scope.
class ScopedCredentialLock {
 public:
  explicit ScopedCredentialLock(std::optional<CredentialLock> lock) : lock_(std::move(lock)) {}
  ~ScopedCredentialLock() {
    if (lock_) release_credential_lock(*lock_);
  }
  ScopedCredentialLock(const ScopedCredentialLock&) = delete;
  ScopedCredentialLock& operator=(const ScopedCredentialLock&) = delete;
  bool held() const { return lock_.has_value(); }

 private:
  std::optional<CredentialLock> lock_;
};

// The file part of a write, with the lock held: on failure the temporary file and the previous
// credential are gone, and the result is false. Nothing is printed.
bool write_credential_file(const std::string& key, const Auth0Config& config,
                           const std::string& refresh_token);

// A whole write: on failure also forgets the in-memory session of the key, prints the
// durable-session line (credential_write_failed) and returns the outward text.
Status write_durable_credential(const std::string& key, const Auth0Config& config,
                                const std::string& refresh_token);

// Removes the credential and its leftover temporary files; never fails.
void delete_durable_credential(const std::string& key);

struct CredentialRead {
  enum class Outcome { absent, read_failed, invalid, found };
  Outcome outcome = Outcome::absent;
  std::optional<StoredAuth0Credential> credential;  // set when found
};
CredentialRead read_durable_credential(const std::string& key);

// After a sign-in, with the lock held: keeps the answer's refresh token (none usable:
// missing_refresh_token, the session forgotten and the stored credential deleted), then
// records the signed-in session.
Result<Auth0Session> store_durable_session(const std::string& key,
                                           const ResolvedAuth0Config& resolved,
                                           const TokenResponse& tokens,
                                           const IdTokenClaims& claims);

// A regular file at the credential path (links followed). Needs no lock.
bool durable_credential_exists(const std::string& key);

}  // namespace quill::auth0

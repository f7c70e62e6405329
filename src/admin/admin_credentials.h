#pragma once
// The administrator sign-in, held in memory only for the life of the application.
#include <mutex>
#include <optional>
#include <string>

namespace quill::admin {

struct AdminPair {
  std::string email;
  std::string password;
  // The normalised API address the pair was proven against; the pair is sent nowhere else.
  std::string api_address;
};

struct AdminCredentials {
  std::mutex mutex;
  std::optional<AdminPair> pair;  // none while signed out
  // Set when a holder failed while holding the lock; never cleared, every later user refuses.
  bool poisoned = false;
};

}  // namespace quill::admin

/*
 * Keeps a mutex-guarded map from download id to shared cancel flag. Cancelling only raises the
 * flag; the entry stays until it is removed.
 */
#include "download/registry.h"

namespace quill::download {

void ActiveDownloads::insert(const std::string& id, CancelFlag flag) {
  std::lock_guard lock(mu_);
  // The flag must not be null, since cancel() dereferences it unchecked.
  flags_[id] = std::move(flag);
}

bool ActiveDownloads::cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = flags_.find(id);
  if (it == flags_.end()) return false;
  it->second->exchange(true);
  return true;
}

void ActiveDownloads::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  flags_.erase(id);
}

bool ActiveDownloads::contains(const std::string& id) const {
  std::lock_guard lock(mu_);
  return flags_.count(id) != 0;
}

std::size_t ActiveDownloads::size() const {
  std::lock_guard lock(mu_);
  return flags_.size();
}

ActiveDownloads& active_downloads() {
  // Built on the first call, which C++ makes thread-safe.
  static ActiveDownloads registry;
  return registry;
}

}  // namespace quill::download

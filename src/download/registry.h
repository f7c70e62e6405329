#pragma once
// The downloads in flight: download id to cancel flag, one registry per process. Each
// operation holds the lock for a single map operation, so a command never waits on a worker.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quill::download {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ActiveDownloads {
 public:
  // An id that is present gets the new flag.
  void insert(const std::string& id, CancelFlag flag);
  // Sets the id's flag; false when the id is not registered.
  bool cancel(const std::string& id);
  void remove(const std::string& id);  // an absent id is fine
  bool contains(const std::string& id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, CancelFlag> flags_;
};

ActiveDownloads& active_downloads();

}  // namespace quill::download

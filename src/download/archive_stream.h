#pragma once
// Writes a downloading archive to disk piece by piece: watches the cancel flag before each
// piece, hashes what it writes and reports progress through the gate.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download/digest.h"
#include "download/progress.h"
#include "download/registry.h"
#include "util/base/result.h"

namespace quill::download {

class ArchiveStream {
 public:
  enum class State { Open, Cancelled, WriteFailed };
  using OnProgress = std::function<void(double percentage)>;

  ArchiveStream(std::filesystem::path path, CancelFlag cancel, std::optional<std::uint64_t> total,
                ProgressGate gate, OnProgress on_progress);
  ~ArchiveStream();
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;

  Status create();  // created or truncated; the error is the system's text
  // False when the transfer must stop: the flag was set, or the write failed.
  bool write(std::string_view bytes);
  bool cancel_requested() const { return cancel_ && cancel_->load(); }
  // Writes and hashes what is still gathered, then waits for both; a failed write is the error.
  Status close();
  // Closes and deletes the file (after a cancel).
  Status discard();

  State state() const { return state_; }
  const std::string& write_error() const { return write_error_; }
  std::uint64_t count() const { return count_; }
  // The SHA-256 of every byte written (32 raw bytes), once close() has succeeded; empty before.
  const std::string& digest() const { return digest_; }

 private:
  // Pieces are gathered into large blocks in a small ring. One thread hashes and another writes
  // each block while the next ones arrive, so the download goes as fast as the slowest of the
  // three (network, hash, disk) instead of the sum of the last two. The ring bounds memory.
  static constexpr std::size_t kBlock = 1 << 20;
  static constexpr std::size_t kSlots = 8;
  struct Consumer {
    std::uint64_t done = 0;  // blocks finished
    std::thread thread;
  };

  bool hand_over();  // publishes the gathered block; false once the writer has failed
  void consume(Consumer& self, bool writer);
  void stop_consumers(bool abandon);

  std::filesystem::path path_;
  CancelFlag cancel_;
  std::optional<std::uint64_t> total_;
  ProgressGate gate_;
  OnProgress on_progress_;
  int fd_ = -1;
  State state_ = State::Open;
  std::string write_error_;
  std::uint64_t count_ = 0;
  std::string digest_;
  Sha256Stream sha_;

  std::vector<std::unique_ptr<char[]>> slots_;
  std::vector<std::size_t> sizes_;
  std::size_t gathered_ = 0;     // bytes in the slot being filled
  std::uint64_t published_ = 0;  // blocks handed to the consumers

  std::mutex mu_;
  std::condition_variable cv_;
  bool closing_ = false;
  bool abandon_ = false;
  std::optional<std::string> failure_;
  Consumer hasher_, writer_;
};

}  // namespace quill::download

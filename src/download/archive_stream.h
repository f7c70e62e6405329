#pragma once
// Writes a downloading archive to disk piece by piece: watches the cancel flag before each
// piece, hashes what it writes and reports progress through the gate.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
  Status close();  // writes what is still gathered; a failed write is the error
  // Closes and deletes the file (after a cancel).
  Status discard();

  State state() const { return state_; }
  const std::string& write_error() const { return write_error_; }
  std::uint64_t count() const { return count_; }
  std::string digest() { return sha_.finish(); }  // once, after the last write

 private:
  // Pieces are gathered into large blocks that a writer thread writes and hashes while the
  // next block arrives: a system call per piece, or hashing in line, would cost more than the
  // network on a fast link.
  static constexpr std::size_t kBlock = 1 << 20;
  static constexpr std::size_t kQueued = 4;
  bool hand_over();  // queues the gathered block; false once the writer has failed
  void writer_loop();
  void stop_writer();

  std::filesystem::path path_;
  CancelFlag cancel_;
  std::optional<std::uint64_t> total_;
  ProgressGate gate_;
  OnProgress on_progress_;
  int fd_ = -1;
  State state_ = State::Open;
  std::string write_error_;
  std::string pending_;
  std::uint64_t count_ = 0;
  Sha256Stream sha_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool closing_ = false;
  bool abandon_ = false;
  std::optional<std::string> failure_;
  std::thread writer_;
};

}  // namespace quill::download

/*
 * Fills a ring of blocks on the caller's thread while two threads drain it, one hashing and one
 * writing to the file. write() gathers bytes and hand_over() publishes each full block; both
 * consume() loops then read it, and its slot is filled again only once both have counted it done.
 * mu_ guards the counters and flags the threads exchange. create() must succeed before write(),
 * and close() joins both threads before it takes the digest.
 */
#include "download/archive_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/base/clock.h"
#include "util/base/files.h"

namespace quill::download {

ArchiveStream::ArchiveStream(std::filesystem::path path, CancelFlag cancel,
                             std::optional<std::uint64_t> total, ProgressGate gate,
                             OnProgress on_progress)
    : path_(std::move(path)),
      cancel_(std::move(cancel)),
      total_(total),
      gate_(gate),
      on_progress_(std::move(on_progress)) {}

ArchiveStream::~ArchiveStream() { (void)close(); }

Status ArchiveStream::create() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return err(os_error_text(errno));
  slots_.resize(kSlots);
  sizes_.assign(kSlots, 0);
  for (auto& s : slots_) s = std::make_unique<char[]>(kBlock);
  hasher_.thread = std::thread([this] { consume(hasher_, false); });
  writer_.thread = std::thread([this] { consume(writer_, true); });
  return {};
}

bool ArchiveStream::write(std::string_view bytes) {
  if (state_ != State::Open) return false;
  if (cancel_requested()) {
    state_ = State::Cancelled;
    return false;
  }
  while (!bytes.empty()) {
    // Copies no further than the end of the slot: with 100 bytes of room and 250 left, this pass
    // copies 100 and the next continues in a new slot. Consumers never look at a slot before it is
    // published, so the copy needs no lock.
    std::size_t n = std::min(bytes.size(), kBlock - gathered_);
    std::memcpy(slots_[published_ % kSlots].get() + gathered_, bytes.data(), n);
    gathered_ += n;
    bytes.remove_prefix(n);
    if (gathered_ == kBlock && !hand_over()) return false;
    count_ += n;
  }
  auto now = quill::clock().mono_now();
  if (gate_.due(now) && on_progress_)
    on_progress_(download_percentage(count_, total_, now - gate_.start()));
  return true;
}

bool ArchiveStream::hand_over() {
  std::unique_lock lock(mu_);
  sizes_[published_ % kSlots] = gathered_;
  ++published_;
  gathered_ = 0;
  cv_.notify_all();
  // The next slot must be free of both consumers before it is filled again.
  cv_.wait(lock, [&] {
    // With published_ at 8 and the slower consumer at 0, slot 0 is still in use and this waits
    // until both reach 1. A failure must end the wait too, because the consumers then leave and
    // free nothing more.
    return published_ - std::min(hasher_.done, writer_.done) < kSlots || failure_;
  });
  if (failure_) {
    state_ = State::WriteFailed;
    write_error_ = *failure_;
    return false;
  }
  return true;
}

void ArchiveStream::consume(Consumer& self, bool writer) {
  for (;;) {
    std::size_t slot = 0, size = 0;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return self.done < published_ || closing_ || abandon_ || failure_; });
      // Closing alone lets the remaining blocks drain first; abandoning or a failure leaves them
      // unprocessed.
      if (abandon_ || failure_ || self.done == published_) return;
      slot = self.done % kSlots;
      size = sizes_[slot];
    }
    const char* data = slots_[slot].get();
    if (writer) {
      std::string_view left(data, size);
      while (!left.empty()) {
        ssize_t n = ::write(fd_, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          std::lock_guard lock(mu_);
          failure_ = os_error_text(errno);
          cv_.notify_all();
          return;
        }
        // A write may take only part of the block, so the rest goes round again.
        left.remove_prefix(std::size_t(n));
      }
    } else {
      sha_.update(std::string_view(data, size));
    }
    std::lock_guard lock(mu_);
    ++self.done;
    cv_.notify_all();
  }
}

void ArchiveStream::stop_consumers(bool abandon) {
  if (!writer_.thread.joinable()) return;
  {
    std::lock_guard lock(mu_);
    // The last block is usually short, which is why sizes are kept per slot. Its slot is already
    // free, since hand_over() waited for that.
    if (!abandon && gathered_ > 0) {
      sizes_[published_ % kSlots] = gathered_;
      ++published_;
      gathered_ = 0;
    }
    closing_ = true;
    abandon_ = abandon;
    cv_.notify_all();
  }
  hasher_.thread.join();
  writer_.thread.join();
}

Status ArchiveStream::close() {
  if (fd_ < 0) return {};
  // What was cancelled is about to be deleted: no point writing the rest.
  stop_consumers(state_ != State::Open);
  int rc = ::close(fd_);
  int close_errno = errno;
  fd_ = -1;
  // The writer can fail after the last write() returned true, so that failure first shows here,
  // once the threads are joined.
  if (failure_ && state_ == State::Open) {
    state_ = State::WriteFailed;
    write_error_ = *failure_;
  }
  if (failure_) return err(*failure_);
  if (rc != 0) return err(os_error_text(close_errno));
  if (state_ == State::Open) digest_ = sha_.finish();
  return {};
}

Status ArchiveStream::discard() {
  // Set before close(), so that queued blocks are abandoned rather than written to a file about to
  // go.
  if (state_ == State::Open) state_ = State::Cancelled;
  (void)close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec) return err(os_error_text(ec.value()));
  return {};
}

}  // namespace quill::download

#include "download/archive_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
  writer_ = std::thread([this] { writer_loop(); });
  return {};
}

bool ArchiveStream::write(std::string_view bytes) {
  if (state_ != State::Open) return false;
  if (cancel_requested()) {
    state_ = State::Cancelled;
    return false;
  }
  if (pending_.empty()) pending_.reserve(kBlock + 8192);
  pending_.append(bytes);
  if (pending_.size() >= kBlock && !hand_over()) return false;
  count_ += bytes.size();
  auto now = quill::clock().mono_now();
  if (gate_.due(now) && on_progress_)
    on_progress_(download_percentage(count_, total_, now - gate_.start()));
  return true;
}

bool ArchiveStream::hand_over() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return queue_.size() < kQueued || failure_; });
  if (failure_) {
    state_ = State::WriteFailed;
    write_error_ = *failure_;
    return false;
  }
  queue_.push_back(std::move(pending_));
  pending_ = std::string();
  cv_.notify_all();
  return true;
}

void ArchiveStream::writer_loop() {
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !queue_.empty() || closing_ || abandon_; });
      if (abandon_ || queue_.empty()) return;
      block = std::move(queue_.front());
      queue_.pop_front();
      cv_.notify_all();
    }
    std::string_view left = block;
    while (!left.empty()) {
      ssize_t n = ::write(fd_, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::lock_guard lock(mu_);
        failure_ = os_error_text(errno);
        queue_.clear();
        cv_.notify_all();
        return;
      }
      left.remove_prefix(std::size_t(n));
    }
    sha_.update(block);
  }
}

void ArchiveStream::stop_writer() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    if (state_ == State::Open && !pending_.empty()) queue_.push_back(std::move(pending_));
    pending_.clear();
    closing_ = true;
    // What was cancelled is about to be deleted: no point writing the rest.
    if (state_ == State::Cancelled) abandon_ = true;
    cv_.notify_all();
  }
  writer_.join();
}

Status ArchiveStream::close() {
  if (fd_ < 0) return {};
  stop_writer();
  int rc = ::close(fd_);
  int close_errno = errno;
  fd_ = -1;
  if (failure_ && state_ == State::Open) {
    state_ = State::WriteFailed;
    write_error_ = *failure_;
  }
  if (failure_) return err(*failure_);
  if (rc != 0) return err(os_error_text(close_errno));
  return {};
}

Status ArchiveStream::discard() {
  if (state_ == State::Open) state_ = State::Cancelled;
  (void)close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec) return err(os_error_text(ec.value()));
  return {};
}

}  // namespace quill::download

#pragma once
// File helpers shared by every subsystem that keeps state on disk.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill {

enum class FileMode { Normal, UserOnly };  // UserOnly: 0600, for files holding secrets

// Writes to a temporary sibling ".<name>.<uuid>.tmp" (created exclusively, never through a
// link, with the mode's bits, and flock-ed while in use), flushes it and renames it over the
// target, so a crash never leaves a half-written file; a failed attempt removes its temporary
// file, and each save first removes the temporaries of the same target that no writer holds
// any more (left by a crash). With
// allow_direct_fallback, a failed attempt falls back to writing the target in place (still
// refusing to write through a link). Errors are os_error_text of the failing step.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         FileMode mode = FileMode::Normal, bool allow_direct_fallback = false);

// The same, for a file that arrives in pieces: each piece goes to the temporary sibling and
// starts on its way to the disk, and commit() flushes it and renames it over the target. A
// writer dropped (or failing) before its commit removes its temporary file, so the target is
// either the old file or the whole new one.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> open(const std::filesystem::path& target,
                                       FileMode mode = FileMode::Normal);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  ~AtomicFileWriter();

  Status append(std::string_view bytes);
  Status commit();
  const std::filesystem::path& target() const { return target_; }

 private:
  AtomicFileWriter() = default;
  void abandon();

  int fd_ = -1;
  off_t written_ = 0;
  std::filesystem::path tmp_, target_, dir_;
};

// Replaces the file's content in place (for files the format keeps where they are), never
// through a link, with the requested mode even when the file already existed.
Status write_file_direct(const std::filesystem::path& target, std::string_view bytes,
                         FileMode mode = FileMode::Normal);

Result<std::string> read_file(const std::filesystem::path& p);

// The operating system's text for an errno value: "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace quill

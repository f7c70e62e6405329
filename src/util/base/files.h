#pragma once
// File helpers shared by every subsystem that keeps state on disk.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill {

enum class FileMode { Normal, UserOnly };  // UserOnly: 0600, for files holding secrets

// Writes to a temporary sibling, then renames it over the target, so a crash never leaves a
// half-written file. With allow_direct_fallback, a failed rename falls back to a direct write.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         FileMode mode = FileMode::Normal, bool allow_direct_fallback = false);

Result<std::string> read_file(const std::filesystem::path& p);

// The operating system's reason for the last failure, as text.
std::string os_error_text(int err);

}  // namespace quill

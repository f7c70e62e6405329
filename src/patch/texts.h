/*
 * Builds the messages of the patch code, as constants where the wording is fixed and as inline
 * functions where a path, a size or a reason goes in. The functions return a new string and keep
 * no state, so their arguments need to live just for the call.
 */
#pragma once
// Texts of the patch applier: results that reach the player and its diagnostic lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::patch::texts {

// These are views of string literals, so callers wrap them in std::string to make an error of
// them.
inline constexpr std::string_view kNotADirectory = "Previous path must be a directory";
inline constexpr std::string_view kArchiveMissing = "Patch archive file does not exist";
inline constexpr std::string_view kManifestMissing = "patch.json not found";

inline std::string unsupported_archive(std::string_view path) {
  return "Unsupported archive type: " + std::string(path);
}
// The error is a system message or kThroughLink, so it reads as the tail of the line.
inline std::string failed_delete(std::string_view filepath, std::string_view error) {
  return "Failed to delete " + std::string(filepath) + ": " + std::string(error);
}
inline std::string failed_copy(std::string_view from, std::string_view to) {
  return "Failed to copy " + std::string(from) + " to " + std::string(to);
}
inline std::string missing_patch_file(std::string_view path) {
  return "Missing patch file: " + std::string(path);
}
inline std::string failed_read_original(std::string_view path) {
  return "Failed to read original file: " + std::string(path);
}
inline std::string failed_read_patch(std::string_view path) {
  return "Failed to read patch file: " + std::string(path);
}
inline std::string failed_apply(std::string_view path) {
  return "Failed to apply patch to: " + std::string(path);
}
inline std::string failed_write_patched(std::string_view path) {
  return "Failed to write patched file: " + std::string(path);
}
// Archives that would not fit, or whose members hold more than they declare.
inline std::string no_room(std::string_view dir, std::uint64_t needed, std::uint64_t free) {
  // Both figures are plain bytes without rounding, so a shortfall of a single byte still shows.
  return "Not enough free disk space in " + std::string(dir) + ": the archive unpacks to " +
         std::to_string(needed) + " bytes, but only " + std::to_string(free) + " bytes are free";
}
inline std::string grew_past_declared(std::uint64_t declared) {
  return "the member holds more data than the " + std::to_string(declared) +
         " bytes its archive declares";
}
inline constexpr std::string_view kZipDirectoryUnreadable = "the zip directory could not be read";

// A path whose folders lead out of the installation through a symbolic link.
inline constexpr std::string_view kThroughLink =
    "the path leads out of the installation through a symbolic link";
// Shares its reason with failed deletes, but here the text becomes an error that ends the run.
inline std::string refused_link(std::string_view path) {
  return "Refusing to change " + std::string(path) + ": " + std::string(kThroughLink);
}

// patch.json reader.
inline std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}
inline std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}
// The expected part goes in as it is, so it brings its own article: the key hash with "a string"
// gives "invalid type for hash, expected a string", with the key in backticks.
inline std::string invalid_type(std::string_view key, std::string_view expected) {
  return "invalid type for `" + std::string(key) + "`, expected " + std::string(expected);
}
inline constexpr std::string_view kManifestNotObject = "invalid type: expected a patch.json object";

}  // namespace quill::patch::texts

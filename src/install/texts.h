/*
 * Gathers the wording that the installation code prints or returns, so that the logic elsewhere
 * stays free of literals. The string_view constants are prefixes that end in a space and are
 * completed through cat, which adds no separator. The const char* ones are used whole, and convert
 * to std::string implicitly where a string_view would not. Lines with more than one inserted value
 * have a small function instead.
 */
#pragma once
// Error texts and diagnostic lines of the installation record and its commands.
#include <string>
#include <string_view>

namespace quill::install::texts {

// Copies both parts, so temporaries such as an error text may be passed. kGameNotFound with "g1"
// gives "Game not found in installations: g1".
inline std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

// The platform key this build looks builds and executables up under by default.
inline constexpr const char* kHostPlatform = "linux";

// Error texts ({} is the game id or the operating system's message).
inline constexpr std::string_view kSaveUpdatedFailed = "Failed to save updated installation info: ";
// Used when marking a game uninstalled cannot be saved; a failed upsert_installation has the
// separate text above.
inline constexpr std::string_view kUpdateFailed = "Failed to update installation info: ";
inline constexpr std::string_view kSaveDirFailed = "Failed to save installation directory: ";
inline constexpr std::string_view kGameNotFound = "Game not found in installations: ";
inline constexpr std::string_view kNoInstallDir = "No installation directory set for game: ";
// For manifest text handed in by the caller of repair_executable_from_manifest; the next one is
// for a manifest that find_build_executable reads itself.
inline constexpr std::string_view kBadManifestJson = "Failed to parse manifest JSON: ";
inline constexpr std::string_view kBadManifest = "Failed to parse manifest: ";
inline constexpr const char* kNoBuilds = "No builds found in manifest";
inline constexpr std::string_view kUnsafeGameId = "Game id cannot be used as a folder name: ";
// Follows kReadFailed as the reason, in the place where an I/O error would otherwise stand.
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// Record file lines.
inline constexpr std::string_view kCreatingCacheDir = "Creating persistent cache directory for installations: ";
// A warning and not an error, since the path is still handed out after it.
inline constexpr std::string_view kCacheDirFailed = "WARNING: Failed to create persistent cache directory: ";
inline constexpr std::string_view kReadFailed = "Failed to read installations file: ";
inline constexpr std::string_view kParseFailed = "Failed to parse installations JSON: ";
// Printed before the save, so it can appear even when the write then fails.
inline constexpr std::string_view kSettingExecutable = "Setting executable path to: ";
inline constexpr std::string_view kMarkedUninstalled = "Marked game as uninstalled: ";

// check_game_installation (stdout).
inline constexpr std::string_view kInstallDirGone = "Installation directory is gone, marking game as uninstalled: ";
inline constexpr std::string_view kOriginalMissing = "Original executable path not found: ";
inline std::string trying_manifest(std::string_view version) {
  return "Trying to find executable for version " + std::string(version) + " in manifest...";
}
// Comes before the file is looked for on disk, so kManifestExeMissing may follow it.
inline std::string found_in_manifest(std::string_view version, std::string_view exe) {
  return "Found executable in manifest for version " + std::string(version) + ": " + std::string(exe);
}
inline constexpr std::string_view kFoundFromManifest = "Found executable from manifest: ";
inline constexpr std::string_view kManifestExeMissing = "Manifest executable does not exist: ";
inline constexpr std::string_view kNeedsReinstall = "Warning: Executable not found! Game needs to be reinstalled: ";

// repair_executable_from_manifest (stderr).
inline std::string found_installation(std::string_view game_id, std::string_view version) {
  return "Found installation for game " + std::string(game_id) + " (version: " + std::string(version) + ")";
}
// Logged on the version match alone. If no such build names an executable for the platform,
// kNoMatchingBuild still follows.
inline constexpr std::string_view kMatchingVersion = "Found matching version in manifest: ";
inline constexpr const char* kAlreadyCorrect = "Executable path is already correct, no update needed";
inline std::string updating_path(std::string_view from, std::string_view to) {
  // `from` is empty in the line when no executable was recorded.
  return "Updating executable path from: " + std::string(from) + " to: " + std::string(to);
}
inline std::string updated_path(std::string_view game_id) {
  return "Updated executable path for " + std::string(game_id) + " successfully";
}
inline constexpr std::string_view kUpdatePathFailed = "Failed to update executable path for ";
inline constexpr std::string_view kNoMatchingBuild = "No matching build found in manifest for version: ";

// find_build_executable (stdout).
inline std::string found_for_version(std::string_view version, std::string_view exe) {
  // Tells of the manifest's entry only; record_updated follows once the record has been stored.
  return "Found executable for version " + std::string(version) + ": " + std::string(exe);
}
inline std::string record_updated(std::string_view exe_path, std::string_view version) {
  return "Installation info updated successfully: " + std::string(exe_path) + " (version: " +
         std::string(version) + ")";
}

}  // namespace quill::install::texts

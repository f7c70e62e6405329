/*
 * Supplies fixed texts and small builders for events and log lines. A constant that ends in a
 * space is a prefix, to which the caller appends a value, mostly through cat; where values sit
 * inside the sentence, a function builds it. Builders return strings of their own, so their
 * arguments need to live only for the call. A failure's text can pass through several layers: a
 * zip_texts sentence gets the worker's prefix and then the status prefix.
 */
#pragma once
// Every text the download code shows the player or writes to its diagnostic lines.
#include <string>
#include <string_view>

namespace quill::download::texts {

// Both views are copied into strings before they are joined. cat(kErrorPrefix, kUnauthorized)
// gives "error: unauthorized".
inline std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

// The one event name emit_progress uses; the status inside the payload tells the stages apart.
inline constexpr std::string_view kEvent = "download-progress";

// Statuses of the progress event.
inline constexpr std::string_view kDownloading = "downloading";
// The worker sends it once at 0 before unpacking, then again with each percentage the extraction
// reports.
inline constexpr std::string_view kExtracting = "extracting";
// Sent with 100, for full builds and patches alike, after the attempt to record the version.
inline constexpr std::string_view kCompleted = "completed";
// Sent bare, without kErrorPrefix, so a cancel can be told from a failure by its status.
inline constexpr std::string_view kCancelled = "cancelled";
// The trailing space belongs to the prefix; the message follows directly.
inline constexpr std::string_view kErrorPrefix = "error: ";

// download_game failures, in the order they are checked.
inline constexpr std::string_view kProductManifest =
    "Quillmere Pellucine could not securely load this game. Please try again.";
inline constexpr std::string_view kManifest = "Failed to get manifest";
inline constexpr std::string_view kVersionNotFound = "Selected version not found";
inline constexpr std::string_view kNoBuilds = "No builds available";
inline constexpr std::string_view kPlatformNotFound = "Selected platform not found";
inline constexpr std::string_view kNotAuthorized =
    "Quillmere Pellucine could not authorize this download. Please reload and try again.";
// The worker also uses this one, after "error: ", when a product's request is answered with 401 or
// 403.
inline constexpr std::string_view kNoAccess =
    "This Quillmere Pellucine account does not have access to this game.";
inline constexpr std::string_view kNoBuildIndex = "Could not find selected build index";
inline constexpr std::string_view kCreateDirFailed = "Failed to create directory: ";
// A game has one download at a time, and its folder one writer, whichever window started it.
inline constexpr std::string_view kAlreadyDownloading =
    "This game is already downloading. Wait for it to finish, or cancel it, before installing "
    "it again.";
inline constexpr std::string_view kFolderBusy =
    "Another launcher window is installing this game into the same folder. Wait for it to "
    "finish, then try again.";

// Worker terminal messages (after "error: ").
inline constexpr std::string_view kProductStart =
    "Quillmere Pellucine could not securely start this download. Please try again.";
// Stands in for the real reason when a product's request fails, and for any game when the request
// failed without a text.
inline constexpr std::string_view kProductDownload =
    "Quillmere Pellucine could not securely download this game. Please try again.";
// For games that are not products, on 401 or 403.
inline constexpr std::string_view kUnauthorized = "unauthorized";
// What follows is itself a full sentence, as in "Failed to extract zip: Failed to open zip file: "
// and the system's text.
inline constexpr std::string_view kExtractFailed = "Failed to extract zip: ";
inline constexpr std::string_view kPatchFailed = "Failed to apply patch: ";
// The player gets this after the worker has tried to delete the archive; the log gets
// kDigestFailedLine with the path.
inline constexpr std::string_view kDigestMismatch =
    "The downloaded file does not match its published SHA-256 digest";
inline constexpr std::string_view kDigestUnknown =
    "The published digest of this build is not a SHA-256 digest in a known form";

// The artifact fetch (a product's reasons are only ever logged as one line).
inline constexpr std::string_view kRequestFailed = "secure artifact request failed";
inline constexpr std::string_view kRedirectLimit = "artifact redirect limit exceeded";
inline constexpr std::string_view kNoLocation = "artifact redirect omitted Location";
inline constexpr std::string_view kBadLocation = "artifact redirect Location was invalid";
inline constexpr std::string_view kBadRedirectUrl = "artifact redirect URL was invalid";
inline constexpr std::string_view kRedirectScheme = "artifact redirect must stay on HTTP(S)";
inline constexpr std::string_view kNoToken = "no ID token for the artifact request";
inline constexpr std::string_view kBadUrl = "artifact URL was invalid";

// Diagnostic lines.
inline constexpr std::string_view kRequested = "Download requested: ";
inline constexpr std::string_view kRejectedBuildUrl =
    "Quillmere download rejected: selected build URL policy mismatch";
inline constexpr std::string_view kRejectedPatchUrl =
    "Quillmere download rejected: invalid selected patch URL";
inline constexpr std::string_view kGameDir = "Using game-specific install directory: ";
inline constexpr std::string_view kClearing = "Clearing game-specific installation directory: ";
inline constexpr std::string_view kRemovingDir = "Removing directory: ";
inline constexpr std::string_view kRemovingFile = "Removing file: ";
inline constexpr std::string_view kReadDirFailed = "Failed to read installation directory: ";
// remove_failed("/g/a", "Permission denied") gives "Failed to remove /g/a: Permission denied".
inline std::string remove_failed(std::string_view path, std::string_view error) {
  return "Failed to remove " + std::string(path) + ": " + std::string(error);
}
inline std::string using_name(std::string_view name, std::string_view version) {
  return "Using game_name: " + std::string(name) + " and version: " + std::string(version) +
         " for download";
}
inline constexpr std::string_view kEmitFailed = "Failed to emit progress: ";
inline constexpr std::string_view kEmitCancelFailed = "Failed to emit cancellation event: ";
inline constexpr std::string_view kCancelRequested = "Download cancel requested: ";
inline constexpr std::string_view kCancelFlagSet = "Cancellation flag set for download: ";
inline constexpr std::string_view kCancelNotFound = "Download not found in active downloads: ";
// Printed with the URL when the digest is absent or only white space; the download then goes ahead
// without a comparison.
inline constexpr std::string_view kNoDigest =
    "WARNING: the manifest publishes no digest for this build; its integrity is not checked: ";

// Logged without the fetch's error text, unlike kFailedDownload, which is followed by it.
inline constexpr std::string_view kProductRequestFailed =
    "Quillmere download failed: secure artifact request";
inline constexpr std::string_view kFailedDownload = "Failed to download: ";
inline constexpr std::string_view kCreateFileFailed = "Failed to create file: ";
inline constexpr std::string_view kDownloadCancelled = "Download cancelled for ";
// Goes with a cancel whose file could not be deleted; the status sent is still "cancelled".
inline constexpr std::string_view kRemovePartialFailed =
    "Failed to remove partially downloaded file: ";
inline constexpr std::string_view kReadError = "Error reading from response: ";
inline constexpr std::string_view kWriteError = "Error writing to file: ";
// download_completed("/g/a.zip", 1024) gives "Download completed: /g/a.zip (1024 bytes)".
inline std::string download_completed(std::string_view path, unsigned long long bytes) {
  return "Download completed: " + std::string(path) + " (" + std::to_string(bytes) + " bytes)";
}
inline constexpr std::string_view kDigestFailedLine = "Integrity check failed for ";
// Folder first, then archive: both are views, so swapped arguments would compile and print a wrong
// line.
inline std::string applying_patch(std::string_view folder, std::string_view archive) {
  return "Applying patch to " + std::string(folder) + " from " + std::string(archive);
}
inline std::string applied_patch(std::string_view folder, std::string_view archive) {
  return "Applied patch to " + std::string(folder) + " from " + std::string(archive);
}
inline constexpr std::string_view kPatchError = "Error applying patch: ";
// Printed when record() returns false after a patch; the download still ends as completed.
inline std::string patch_exe_missing(std::string_view version) {
  return "Could not find executable for version " + std::string(version) +
         ". Downloaded patch but failed to apply.";
}
inline constexpr std::string_view kExtractingTo = "Extracting zip file to ";
inline constexpr std::string_view kExtractError = "Error extracting zip file: ";
inline constexpr std::string_view kExtractDone = "Extraction completed successfully";
inline constexpr std::string_view kZipRemoved = "Zip file removed after extraction";
// Only a warning: the unpacked game stays and the version is still recorded.
inline constexpr std::string_view kZipRemoveFailed =
    "Warning: Failed to remove zip file after extraction: ";
inline constexpr std::string_view kUpdatingInfo = "Updating installation info with version: ";
inline std::string full_exe_missing(std::string_view version) {
  return "Could not find executable for version " + std::string(version) +
         ", falling back to latest build";
}

}  // namespace quill::download::texts

// Failures of a full build's extraction, shared by its plan and the unpacking.
namespace quill::download::zip_texts {

// Used when the archive can't be opened for reading, before its entries are looked at.
inline std::string failed_open(std::string_view error) {
  return "Failed to open zip file: " + std::string(error);
}
// Used when planning the extraction fails. The advice follows the error, so an error ending in a
// full stop would show two.
inline std::string failed_read(std::string_view error) {
  return "Failed to read zip archive: " + std::string(error) + ". The download may be corrupted.";
}
// For trouble on the archive's side, such as an unreadable header; trouble on the output side goes
// to failed_write.
inline std::string failed_access(std::string_view error) {
  return "Error accessing file in zip: " + std::string(error);
}
inline std::string encrypted_entry(std::string_view name) {
  return std::string(name) + " is encrypted; encrypted entries are not supported";
}
// The error is the system's text or, for a folder entry refused because of a link, kThroughLink.
inline std::string failed_create_dir(std::string_view path, std::string_view error) {
  return "Failed to create directory " + std::string(path) + ": " + std::string(error);
}
inline std::string failed_create_parent(std::string_view path, std::string_view error) {
  return "Failed to create parent directory " + std::string(path) + ": " + std::string(error);
}
// If the existing file can't be removed either, the error given is that of the first attempt to
// create, not of the removal.
inline std::string failed_create_file(std::string_view path, std::string_view error) {
  return "Failed to create file " + std::string(path) + ": " + std::string(error);
}
// Reached only once the old file or link is gone and the second attempt to create has failed too.
inline std::string failed_create_after_removal(std::string_view error) {
  return "Failed to create file after removal: " + std::string(error);
}
// Covers a failed close as well as a failed write.
inline std::string failed_write(std::string_view path, std::string_view error) {
  return "Failed to write file " + std::string(path) + ": " + std::string(error);
}
// Passed as the error of the two "create" builders, hence the lower case and the missing full
// stop: "Failed to create file /g/x: the path leads out of...".
inline constexpr std::string_view kThroughLink =
    "the path leads out of the target folder through a symbolic link";

}  // namespace quill::download::zip_texts

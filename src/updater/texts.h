/*
 * Builds the messages shown when an update check, download or install fails. The functions put
 * their arguments into fixed sentences and return owned strings, so the views passed in need to
 * last only for the call. The constants are either whole sentences, subjects that open one, or
 * fragments that a function sets after a colon, in brackets or behind a name. Changing a fragment
 * therefore means reading it inside the sentence that wraps it.
 */
#pragma once
// Texts of the self-update that reach the page (and so its debug lines) as failures.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::updater::texts {

inline std::string invalid_feed(std::string_view why) {
  return "Invalid update feed: " + std::string(why);
}
// Nests in invalid_feed, so version 1.2 reads: Invalid update feed: version "1.2" is not a
// semantic version.
inline std::string invalid_feed_version(std::string_view version) {
  return invalid_feed("version \"" + std::string(version) + "\" is not a semantic version");
}
// for_target returns this when `platforms` lacks the target and there is no top-level pair either.
inline std::string no_release_for(std::string_view target) {
  return "The update feed has no release for " + std::string(target);
}
inline std::string invalid_current_version(std::string_view version) {
  return "The running version \"" + std::string(version) + "\" is not a semantic version";
}
inline constexpr std::string_view kNoEndpoint = "No update feed is configured";

// Transfers.
inline std::string not_https(std::string_view url) {
  return "Refused the update address " + std::string(url) + ": only https is allowed";
}
inline std::string redirect_refused(std::string_view url) {
  return "Refused a redirect of the update to " + std::string(url) + ": only https is allowed";
}
inline std::string not_routed(std::string_view url) {
  return "A test build reaches only the loopback servers of its test seam, and " + std::string(url) +
         " is not one of them";
}
// Covers a missing Location, one with characters outside tab and printable ASCII, and one that
// does not parse as a URL.
inline constexpr std::string_view kRedirectWithoutTarget = "The update server redirected without a usable Location";
inline constexpr std::string_view kTooManyRedirects = "The update server redirected too many times";
// status: the code and its reason phrase, "404 Not Found".
inline std::string http_status(std::string_view what, std::string_view status) {
  // With kFeed and "404 Not Found" this reads: The update feed answered HTTP 404 Not Found.
  return std::string(what) + " answered HTTP " + std::string(status);
}
inline std::string transfer_failed(std::string_view what, std::string_view why) {
  return std::string(what) + " could not be read: " + std::string(why);
}
// `limit` is the cap that applied: for the artifact's body it is the declared length when there
// was one.
inline std::string too_large(std::string_view what, std::uint64_t limit) {
  return std::string(what) + " is larger than " + std::to_string(limit) + " bytes; the transfer was stopped";
}
inline std::string short_body(std::uint64_t got, std::uint64_t declared) {
  return "The update download ended after " + std::to_string(got) + " of " + std::to_string(declared) + " bytes";
}
// The window is cut to whole seconds, so 1500 ms reads as 1 s; the rule itself works in
// milliseconds.
inline std::string too_slow(std::uint64_t bytes_per_second, std::chrono::milliseconds window) {
  return "The update download was stopped: fewer than " + std::to_string(bytes_per_second) +
         " bytes a second arrived for " + std::to_string(window.count() / 1000) + " s";
}
inline std::string past_deadline(std::chrono::milliseconds deadline) {
  return "The update download was stopped: it did not finish within " + std::to_string(deadline.count() / 1000) + " s";
}
inline constexpr std::string_view kOtherDownloadRunning =
    "Another version of the launcher is being downloaded; the next check will offer this one again";
// This and kArtifact are the `what` of http_status, transfer_failed and too_large, so each must
// work as the subject of a sentence.
inline constexpr std::string_view kFeed = "The update feed";
inline constexpr std::string_view kArtifact = "The update download";

// Signatures.
inline std::string signature_failed(std::string_view why) {
  // `why` can be a fragment from below or the whole sentence of bad_public_key; either stands
  // inside the brackets.
  return "The update was refused: its signature did not verify (" + std::string(why) + ")";
}
inline std::string bad_public_key(std::string_view why) {
  return "The updater's public key is not a minisign public key: " + std::string(why);
}
inline constexpr std::string_view kMalformedSignature = "the signature is not a minisign signature";
inline constexpr std::string_view kUnknownAlgorithm = "unknown signature algorithm";
inline std::string other_key(std::string_view found, std::string_view expected) {
  return "signed with key " + std::string(found) + ", expected key " + std::string(expected);
}
inline constexpr std::string_view kBadFileSignature = "the file does not match its signature";
inline constexpr std::string_view kBadCommentSignature = "the trusted comment does not match its signature";

// Install.
inline std::string read_only_install(std::string_view dir) {
  // Used both for the test before an install and for a failed mkdtemp, so the same cause gives the
  // same text.
  return "The launcher in " + std::string(dir) +
         " cannot update itself because that folder is not writable for you. "
         "Update it through your system's package manager.";
}
// quoted: the entry's name in its quoted form; why: one of the k...Entry texts below.
inline std::string refused_entry(std::string_view quoted, std::string_view why) {
  return "The update was refused: its entry " + std::string(quoted) + " " + std::string(why);
}
// This and the texts down to kForeignEntry are predicates: refused_entry puts the quoted name
// before them.
inline constexpr std::string_view kAbsoluteEntry = "is an absolute path";
inline constexpr std::string_view kClimbingEntry = "leaves the launcher's folder";
inline constexpr std::string_view kSymlinkEntry = "is a symbolic link";
inline constexpr std::string_view kHardLinkEntry = "is a hard link";
inline constexpr std::string_view kDeviceEntry = "is a device node";
inline constexpr std::string_view kSpecialEntry = "is neither a file nor a folder";
inline constexpr std::string_view kForeignEntry = "is not part of a launcher release, which holds the executable alone";
// Goes through unpack_failed and not refused_entry, as there is no name to quote.
inline constexpr std::string_view kUnnamedEntry = "an entry has no readable name";
inline std::string no_room(std::string_view why) { return "The update could not be installed: " + std::string(why); }
inline std::string unpack_failed(std::string_view why) {
  return "The update could not be unpacked: " + std::string(why);
}
inline std::string missing_executable(std::string_view name) {
  return "The update does not hold the launcher executable " + std::string(name);
}
inline std::string not_executable(std::string_view name) {
  return "The update's " + std::string(name) + " is not executable";
}
inline std::string replace_failed(std::string_view path, std::string_view why) {
  return "The update could not replace " + std::string(path) + ": " + std::string(why);
}
// Also the answer of can_replace_installed when the folder fails its test for a reason other than
// permission, such as not existing.
inline std::string no_temp_folder(std::string_view dir, std::string_view why) {
  return "The update could not create its temporary folder in " + std::string(dir) + ": " +
         std::string(why);
}

}  // namespace quill::updater::texts

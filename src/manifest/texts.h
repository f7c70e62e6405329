/*
 * Holds the wording of the manifest code in one place, as constants and small builders, together
 * with the formatter that completes them. A few messages are assembled by inline functions from
 * string pieces; the rest are patterns whose "{}" slots fill() replaces from left to right with
 * its arguments, each turned into text by detail::piece. The link between a pattern and its
 * arguments is purely positional and is not checked at compile time, so adding, removing or
 * reordering a slot means changing each call that uses the pattern. Several patterns serve more
 * than one command.
 */
#pragma once
// Diagnostic lines and error texts of the manifest subsystem.
#include <string>
#include <string_view>
#include <type_traits>

namespace quill::manifest::texts {

// These two are complete sentences without slots, kept as C strings, which convert to std::string
// or std::string_view where needed.
inline constexpr const char* kNoExecutablePath = "Failed to get executable path";
inline constexpr const char* kNoExecutableDir = "Failed to get executable directory";

// The parameters are copied into std::string because a literal and a string_view cannot be joined
// with +. The path is expected with its quotes already on, as none are added here.
inline std::string using_client_dir(std::string_view var, std::string_view quoted) {
  return "Using client manifest directory from " + std::string(var) + ": " + std::string(quoted);
}
inline std::string client_dir_missing(std::string_view var, std::string_view quoted) {
  return "WARNING: " + std::string(var) + " points to a missing directory: " + std::string(quoted);
}
inline std::string using_production_dir(std::string_view quoted) {
  return "Using manifests path for production: " + std::string(quoted);
}
inline std::string cache_dir_failed(std::string_view os_error) {
  return "WARNING: Failed to create persistent cache directory: " + std::string(os_error);
}
// Both parameters have the same type, so swapping them compiles and yields a sentence that claims
// the opposite: the first is where the manifests are kept, the second the folder that cannot be
// written.
inline std::string manifests_for_this_user(std::string_view quoted_dir, std::string_view quoted_exe_dir) {
  return "Keeping manifests in " + std::string(quoted_dir) + ": the launcher's folder " +
         std::string(quoted_exe_dir) + " is not writable for this user";
}
inline std::string removing_before_update(std::string_view quoted) {
  return "[updater] removing stale manifests dir before update: " + std::string(quoted);
}

}  // namespace quill::manifest::texts

// ---- Authenticated fetch, manifest files, sync and refresh ----
// Patterns: each "{}" is filled in order by fill().
namespace quill::manifest::texts {

// Declared ahead of the patterns and defined after them. Too few arguments leave the remaining
// "{}" in the text as they are, and surplus arguments are dropped; neither case is an error.
// fill(kResponseStatus, 404) gives "Response status: 404".
template <class... A>
std::string fill(std::string_view pattern, const A&... args);

// Codes and sentences the page matches on.
inline constexpr std::string_view kUnauthorized = "unauthorized";
inline constexpr std::string_view kNoEntitlement = "noEntitlement";
// Without a slot the sentence is the same each time, which is what lets the page compare it whole.
// A cause or a game id added here would break that match.
inline constexpr std::string_view kProductLoadFailed =
    "Quillmere Pellucine could not securely load this game. Please try again.";
inline constexpr std::string_view kProductUrlInvalid = "Quillmere Pellucine manifest URL was invalid";

// fetch_with_auth
inline constexpr std::string_view kEscapedEndpoint =
    "Quillmere manifest rejected: request escaped native endpoint";
// Takes the URL, then the current attempt, then the limit: with 2 and 3 the line ends in "(attempt
// 2/3)".
inline constexpr std::string_view kFetching = "Fetching URL: {} (attempt {}/{})";
inline constexpr std::string_view kRequestRetry = "Request failed: {}, will retry";
// The count comes before the error text, as in the other "after {} attempts" patterns. Numbers and
// strings are both accepted in any slot, so a swapped pair compiles and shows only in the output.
inline constexpr std::string_view kRequestFailedAfter = "Request failed after {} attempts: {}";
inline constexpr std::string_view kResponseStatus = "Response status: {}";
inline constexpr std::string_view kBodyFailed = "Failed to read response body: {}";
inline constexpr std::string_view kBodyFailedAfter =
    "Failed to read response body after {} attempts: {}";
inline constexpr std::string_view kFetchedBytes = "Successfully fetched content ({} bytes)";
inline constexpr std::string_view kRetryableStatus = "Retryable HTTP error: {}, will retry";
inline constexpr std::string_view kHttpErrorAfter = "HTTP error after {} attempts: {}";
// The unit is part of the pattern and touches the slot, so the argument is a bare number of
// milliseconds: 500 gives "Waiting 500ms before retry...".
inline constexpr std::string_view kWaiting = "Waiting {}ms before retry...";

// Remote manifests and their caches
inline constexpr std::string_view kPolicyMismatch =
    "Quillmere manifest rejected: native URL policy mismatch";
// Has no slot for a cause; whoever needs the reason of the failure has to report it separately.
inline constexpr std::string_view kSecureRequestFailed =
    "Quillmere manifest failed: secure native request";
// Three slots, with the error last. An error text that itself contains "{}" is inserted unchanged,
// because fill() does not scan what it has inserted.
inline constexpr std::string_view kGameFetchFailed = "Failed to fetch game manifest for {} ({}): {}";
inline constexpr std::string_view kCompanyFetchFailed = "Failed to fetch company manifest: {}";
// Error texts nest: a filled pattern can be the argument of another one, as when the refresh
// report puts the error of a failed fetch into kRemoteCompanyFailed. Each layer should therefore
// add something the inner text does not say.
inline constexpr std::string_view kNotJson = "the server's manifest is not valid JSON: {}";
inline constexpr std::string_view kNotAnObject = "the top level is not an object";
inline constexpr std::string_view kCompanyJson = "Failed to parse company manifest JSON: {}";
inline constexpr std::string_view kNoGames = "No games found in company manifest";

// save_manifest
inline constexpr std::string_view kCreatingStructure = "Creating directory structure for manifest: {}";
// One slot only; kCreateDirFailedFor is the variant that takes a path and an error.
inline constexpr std::string_view kCreateDirFailed = "Failed to create directory: {}";
inline constexpr std::string_view kSavingTo = "Saving manifest to: {}";
// The prefix is part of the text and follows the weight of the failure: ERROR where the target
// itself could not be written, WARNING for the cache copy further down, which does not decide the
// result of a save.
inline constexpr std::string_view kTempWriteFailed = "ERROR: Failed to write temp manifest file: {}";
inline constexpr std::string_view kDiskWriteFailed = "Failed to write manifest to disk: {}";
inline constexpr std::string_view kWroteTemp = "Successfully wrote to temp file ({} bytes)";
inline constexpr std::string_view kRenamed = "Successfully renamed temp file to final destination";
inline constexpr std::string_view kCreatingCacheSub =
    "Creating cache subdirectory for persistent cache: {}";
inline constexpr std::string_view kCacheDirFailed = "WARNING: Failed to create cache directory: {}";
inline constexpr std::string_view kSavingToCache = "Saving manifest to persistent cache: {}";
inline constexpr std::string_view kCacheTempFailed =
    "WARNING: Failed to write temp file for persistent cache: {}";
inline constexpr std::string_view kSavedToCache = "Successfully saved manifest to persistent cache";

// File names formed from a game id and a language
inline constexpr std::string_view kUnsafeName =
    "Refused manifest file name for game id {} and language {}";

// A bare reason that names no file, so the sentence it is placed in has to say which one was read.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Company manifest commands
inline constexpr std::string_view kInitializing = "=== INITIALIZING MANIFESTS ===";
inline constexpr std::string_view kCreatingManifestsDir = "Creating manifests directory: {}";
inline constexpr std::string_view kManifestsDirFailed = "Failed to create manifests directory: {}";
inline constexpr std::string_view kCreatingGameDir = "Creating game-manifests directory: {}";
inline constexpr std::string_view kGameDirFailed = "Failed to create game-manifests directory: {}";
inline constexpr std::string_view kStructureReady = "Directory structure initialized.";
inline constexpr std::string_view kCompanyNotFoundAt = "Company manifest not found at: {}";
inline constexpr std::string_view kCopyingFromSource = "Copying company manifest from source: {}";
// Also used by sync_manifests_command when its copy of the company file fails, so a change of
// wording shows up in that report too.
inline constexpr std::string_view kCopyCompanyFailed = "Failed to copy company manifest: {}";
inline constexpr std::string_view kCopiedFromSource = "Successfully copied company manifest from source";
inline constexpr std::string_view kSourceMissing =
    "Critical issue! Source company manifest not found at: {}";
inline constexpr std::string_view kCreatingFallback =
    "Creating fallback company manifest with actual game data";
inline constexpr std::string_view kFallbackFailed = "Failed to create fallback company manifest: {}";
inline constexpr std::string_view kFallbackCreated = "Successfully created fallback company manifest";
inline constexpr std::string_view kInitComplete = "Manifests initialization complete";

inline constexpr std::string_view kReadingCompany = "Reading company manifest...";
inline constexpr std::string_view kLocalReadFailed = "WARNING: Failed to read local company manifest: {}";
inline constexpr std::string_view kLocalParseFailed =
    "WARNING: Failed to parse local company manifest JSON: {}";
inline constexpr std::string_view kNoManifestUrl =
    "No manifestUrl found in company manifest, using local version";
// This line and the next are shared with force_refresh_all_manifests, where they appear in the
// returned report, not just among the diagnostics.
inline constexpr std::string_view kFoundCompanyUrl = "Found company manifest URL: {}";
inline constexpr std::string_view kFetchedCompany = "Successfully fetched remote company manifest ({} bytes)";
inline constexpr std::string_view kSaveCompanyFailed =
    "WARNING: Failed to save remote company manifest locally: {}";
inline constexpr std::string_view kSavedCompany = "Saved remote company manifest locally for offline use";
inline constexpr std::string_view kFetchCompanyWarning =
    "WARNING: Failed to fetch remote company manifest: {}";
inline constexpr std::string_view kUsingLocal = "Using local company manifest ({} bytes)";
inline constexpr std::string_view kTryingCompanyCache =
    "Trying to read company manifest from persistent cache: {}";
inline constexpr std::string_view kReadCompanyCache =
    "Successfully read company manifest from persistent cache ({} bytes)";
inline constexpr std::string_view kCompanyCacheFailed =
    "WARNING: Failed to read company manifest from persistent cache: {}";
inline constexpr std::string_view kHardcoded =
    "WARNING: All manifest loading methods failed, using hardcoded fallback";
inline constexpr std::string_view kHardcodedSaveFailed = "WARNING: Failed to save fallback manifest to cache: {}";

inline constexpr std::string_view kCreateManifestDirFailed = "Failed to create manifest directory: {}";
inline constexpr std::string_view kWritingCompany = "Writing company manifest to: {}";
inline constexpr std::string_view kWriteManifestFailed = "Failed to write manifest: {}";

// Game manifest commands
inline constexpr std::string_view kReadingGame = "Reading game manifest: {}";
inline constexpr std::string_view kCreatingGameManifestsDir = "Creating game manifests directory: {}";
inline constexpr std::string_view kGameManifestsDirWarning =
    "WARNING: Failed to create game manifests directory: {}";
inline constexpr std::string_view kExtractWarning =
    "WARNING: Failed to extract manifest URLs from company manifest: {}";
inline constexpr std::string_view kNoUrlForGame = "No manifest URL found for game {} in company manifest";
// Game first, then URL, the same order in which extract_game_manifest_urls pairs them in the
// refresh loop.
inline constexpr std::string_view kFoundGameUrl = "Found manifest URL for game {}: {}";
inline constexpr std::string_view kFetchedGame = "Successfully fetched remote game manifest ({} bytes)";
inline constexpr std::string_view kSaveGameFailed = "WARNING: Failed to save remote game manifest locally: {}";
inline constexpr std::string_view kSavedGame = "Saved remote game manifest locally for offline use";
inline constexpr std::string_view kFetchGameWarning = "WARNING: Failed to fetch remote game manifest: {}";
inline constexpr std::string_view kTryingGameCache = "Trying to read from persistent cache: {}";
inline constexpr std::string_view kReadGameCache =
    "Successfully read game manifest from persistent cache ({} bytes)";
inline constexpr std::string_view kGameCacheFailed = "WARNING: Failed to read from persistent cache: {}";
// The single quotes belong to the pattern, so the id is passed bare. Patterns for paths have no
// quotes of their own; the sync code passes those through quoted_path first.
inline constexpr std::string_view kNoValidManifest =
    "Could not find a valid game manifest for '{}' (language: {})";
inline constexpr std::string_view kErrorLine = "ERROR: {}";

inline constexpr std::string_view kWritingGame = "Writing game manifest to: {}";
inline constexpr std::string_view kWriteGameFailed = "Failed to write game manifest: {}";

inline constexpr std::string_view kForceReloading = "Force reloading manifest for {}";
inline constexpr std::string_view kExtractUrlsWarning = "WARNING: Failed to extract manifest URLs: {}";
inline constexpr std::string_view kFetchFromRemoteWarning = "WARNING: Failed to fetch from remote: {}";
inline constexpr std::string_view kFallingBackAfterFetch =
    "Remote fetch failed, falling back to local source files";
inline constexpr std::string_view kFallingBackNoFetch =
    "No remote fetch attempted, falling back to local source files";
inline constexpr std::string_view kFetchedFresh =
    "Successfully fetched fresh remote game manifest ({} bytes)";
inline constexpr std::string_view kSaveRemoteLocalFailed = "WARNING: Failed to save remote content locally: {}";
inline constexpr std::string_view kSavedRemoteTo = "Saved remote content to: {}";
inline constexpr std::string_view kSaveCacheWarning = "WARNING: Failed to save to persistent cache: {}";
inline constexpr std::string_view kAlsoSavedCache = "Also saved to persistent cache: {}";
inline constexpr std::string_view kRepairNote = "Note: Failed to update installed games: {}";
inline constexpr std::string_view kRepaired = "Updated installed games successfully";
inline constexpr std::string_view kSourcePath = "Source file path: {}";
inline constexpr std::string_view kTargetPaths = "Target paths:";
// Indented so that each filled line reads as an item under the heading before it.
inline constexpr std::string_view kTargetItem = "  - {}";
inline constexpr std::string_view kSourceNotFound = "Source file not found: {}";
// Shared with the sync report, where the slot takes the error and not the path; the file has
// already been named there by kCopyingGame.
inline constexpr std::string_view kSourceReadFailed = "Failed to read source file: {}";
inline constexpr std::string_view kReadSource = "Read source file: {} ({} bytes)";
inline constexpr std::string_view kCreatingDir = "Creating directory: {}";
// Path first, then the error. The other patterns here with " - " between two slots keep the same
// order.
inline constexpr std::string_view kCreateDirFailedFor = "Failed to create directory: {} - {}";
inline constexpr std::string_view kTargetWriteFailed = "Failed to write to target: {} - {}";
inline constexpr std::string_view kTargetWritten = "Successfully wrote to target: {}";
inline constexpr std::string_view kTargetReadFailed = "Failed to read target file: {} - {}";
inline constexpr std::string_view kVerified = "Verified content match from: {}";
inline constexpr std::string_view kMismatch = "Content mismatch in target file: {}";
inline constexpr std::string_view kNoTargetWritten = "Failed to copy manifest to any target location";
inline constexpr std::string_view kUpdatingExecutables = "Updating installed game executables if needed...";
inline constexpr std::string_view kRepairFailed = "Failed to update installed games: {}";
inline constexpr std::string_view kSyncedVerified = "Successfully synced and verified manifest";
inline constexpr std::string_view kSyncedUnverified =
    "Manifest synced but verification failed - using source content";

// sync_manifests_command report
inline constexpr std::string_view kSyncInitiated = "MANUAL MANIFEST SYNC INITIATED";
inline constexpr std::string_view kSyncHeader = "MANIFEST SYNC RESULTS ";
inline constexpr std::string_view kCreatingTarget = "Creating target directory: {}";
inline constexpr std::string_view kCreateTargetFailed = "Failed to create target directory: {}";
inline constexpr std::string_view kCreatingGameTarget = "Creating game manifests target directory: {}";
inline constexpr std::string_view kCreateGameTargetFailed =
    "Failed to create game manifests target directory: {}";
// Filled once and used twice, in the report and on stderr, since this exit comes before the line
// that would otherwise close the run on stderr.
inline constexpr std::string_view kSourceDirMissing = "Source manifests directory not found: {}";
inline constexpr std::string_view kCompanyNotAtSource = "Company manifest not found at source: {}";
inline constexpr std::string_view kCopyingCompany = "Copying company manifest:";
// The indentation places this line and the next under kCopyingCompany, which ends in a colon for
// that reason.
inline constexpr std::string_view kFrom = "  From: {}";
inline constexpr std::string_view kTo = "  To: {}";
inline constexpr std::string_view kCompanyCopied = "Company manifest copied: {} bytes";
inline constexpr std::string_view kSyncingGames = "Syncing game manifests:";
// The slot takes the directory, not the system's error text, so the report tells which folder
// could not be listed but not why.
inline constexpr std::string_view kListFailed = "Failed to read source directory: {}";
inline constexpr std::string_view kCopyingGame = "Copying game manifest: {}";
// Takes the error alone, unlike kTargetWriteFailed, which also expects the path. Using one in
// place of the other would leave a "{}" in the line or lose the error.
inline constexpr std::string_view kTargetWriteFailedSync = "Failed to write to target: {}";
inline constexpr std::string_view kWroteTo = "Successfully wrote to: {}";
inline constexpr std::string_view kUpdatedExecutables = "Updated installed game executables for {}";
// Written for every failed Status of the repair call, with that error in the second slot. It is
// phrased as a note because such a result does not add to the error count.
inline constexpr std::string_view kNoInstallUpdate = "Note: No installation update needed for {}: {}";
// Filled with the same two numbers in the same order as kSyncDone: 3 and 1 give "3 files copied
// successfully, 1 errors". Neither number includes the company manifest.
inline constexpr std::string_view kSummary = " SUMMARY: {} files copied successfully, {} errors";
// Chosen over kSyncFailed as soon as one game manifest was copied, even if others failed; the
// summary before it carries the errors.
inline constexpr std::string_view kSyncComplete = " MANIFEST SYNC COMPLETE";
inline constexpr std::string_view kSyncFailed = " MANIFEST SYNC FAILED";
inline constexpr std::string_view kSyncDone = "Manifest sync operation completed: {} successes, {} errors";

// force_refresh_all_manifests report
inline constexpr std::string_view kRefreshStarted = "Force refreshing all manifests from remote sources";
inline constexpr std::string_view kRefreshHeader = "REFRESH MANIFESTS RESULTS";
inline constexpr std::string_view kLocalCompanyMissing = "Local company manifest not found at: {}";
inline constexpr std::string_view kLocalCompanyUnreadable = "Failed to read local company manifest: {}";
inline constexpr std::string_view kLocalCompanyJson = "Failed to parse local company manifest JSON: {}";
inline constexpr std::string_view kNoCompanyUrl = "No company manifest URL found in local manifest";
inline constexpr std::string_view kRemoteCompanyFailed = "Failed to fetch remote company manifest: {}";
inline constexpr std::string_view kSaveCompanyLocalFailed = "Failed to save company manifest locally: {}";
inline constexpr std::string_view kSavedCompanyLocal = "Saved remote company manifest locally";
inline constexpr std::string_view kCompanyCacheWarning =
    "Warning: Failed to save company manifest to persistent cache: {}";
// Has no slot and stays a string_view, while its counterpart kCompanyCacheWarning goes through
// fill() and becomes a std::string. The caller converts this one explicitly so that both branches
// of its conditional have one type.
inline constexpr std::string_view kCompanyAlsoCached = "Also saved company manifest to persistent cache";
inline constexpr std::string_view kExtractFailed = "Failed to extract game manifest URLs: {}";
inline constexpr std::string_view kFoundUrls = "Found {} game manifest URLs";
inline constexpr std::string_view kRefreshingGame = "Refreshing game: {}";
inline constexpr std::string_view kFoundLanguages = "Found supported languages: {}";
// Leading spaces give the refresh report its levels: a game starts at the margin, its languages
// and its final count at two spaces, and the outcome of each language at four.
inline constexpr std::string_view kLanguage = "  - Language: {}";
inline constexpr std::string_view kRemoteFailed = "    Failed to fetch from remote: {}";
inline constexpr std::string_view kLocalSaveFailed = "    Failed to save locally: {}";
inline constexpr std::string_view kCacheSaveWarning = "    Warning: Failed to save to persistent cache: {}";
inline constexpr std::string_view kAlsoCached = "    Also saved to persistent cache";
inline constexpr std::string_view kRefreshed = "    Successfully refreshed from remote ({} bytes)";
// The second number is how many languages were tried, listed or default. With three listed and one
// failed download the line reads "Successfully refreshed 2/3 languages".
inline constexpr std::string_view kRefreshedCount = "  Successfully refreshed {}/{} languages";
// Closes every run of the refresh, including those that stopped early, so it marks the end of the
// report and not success. The lines before it tell what was achieved.
inline constexpr std::string_view kRefreshComplete = "MANIFEST REFRESH COMPLETE";

namespace detail {
// One overload per kind of argument, chosen at compile time; a type that fits none of them makes
// the call to fill() fail to compile.
inline std::string piece(std::string_view s) { return std::string(s); }
inline std::string piece(const std::string& s) { return s; }
// String literals land here. Without this overload they would convert equally well to string and
// string_view, and the call would be ambiguous. The pointer must not be null, since std::string
// cannot be built from one.
inline std::string piece(const char* s) { return s; }
// The constraint keeps this template away from strings and pointers. Characters and booleans count
// as arithmetic and come out as numbers: 'a' gives "97" and true gives "1".
template <class N>
  requires std::is_arithmetic_v<N>
std::string piece(N n) { return std::to_string(n); }
}  // namespace detail

// Copies the pattern character by character and puts the next argument in place of each "{}".
// There is no escape for a literal "{}", and braces with anything between them, such as "{0}", are
// ordinary text.
template <class... A>
std::string fill(std::string_view pattern, const A&... args) {
  std::string out;
  // All arguments are turned into text up front, used or not. The extra empty string keeps the
  // array from having size zero when there are no arguments; the bound on next keeps it from ever
  // being inserted.
  std::string parts[] = {detail::piece(args)..., std::string()};
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The length test comes before the look at the following character, so a "{" at the very end
    // of the pattern is copied instead of reading past it. Once the arguments run out, the last
    // condition fails and later "{}" are copied as they stand.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        next < sizeof...(A)) {
      out += parts[next++];
      // Steps over the closing brace; the loop's own increment passes the opening one.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace quill::manifest::texts

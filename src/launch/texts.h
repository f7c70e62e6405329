/*
 * Holds the wording of a launch, as constants where nothing varies and as functions where an id,
 * path, version or reason is put in. The functions take views but return strings of their own, so
 * a result outlives its arguments. Some texts are returned as errors and others go to the log
 * lines.
 */
#pragma once
// Error texts and diagnostic lines of the game launch.
#include <optional>
#include <string>
#include <string_view>

namespace quill::launch::texts {

inline std::string not_installed(std::string_view game_id) {
  return "Game " + std::string(game_id) + " is not properly installed. Please download it again.";
}
// An absent version reads as unknown: for g1 with nothing installed and latest 1.2, the brackets
// hold "installed: unknown, latest: 1.2".
inline std::string out_of_date(std::string_view game_id, const std::optional<std::string>& installed,
                               const std::optional<std::string>& latest) {
  return "Game " + std::string(game_id) + " is out of date (installed: " +
         installed.value_or("unknown") + ", latest: " + latest.value_or("unknown") +
         "). Please install the latest version before launching.";
}
// Returned when the record's path is empty, before any path is worked out from it.
inline constexpr const char* kNoExecutable = "Executable path not set for this game";
inline constexpr const char* kNoWorkingDir = "Could not determine working directory";
// The recorded path comes from a downloaded manifest: it may only name a file of the game.
inline std::string outside_game_folder(std::string_view exe, std::string_view folder) {
  return "The game executable " + std::string(exe) + " lies outside the game folder " +
         std::string(folder) + " and was not started. Please download the game again.";
}

// One text covers every failure to get an ID token for the entitlement, whatever the cause was.
inline constexpr const char* kNoAccess =
    "This Quillmere Pellucine account does not have access to this game. Sign in with an account "
    "that does.";
inline constexpr const char* kSignInNotPrepared =
    "Quillmere Pellucine could not prepare game sign-in. Please try again.";
// Fixed on purpose: the handoff's own error never reaches a log.
inline constexpr const char* kSignInNotPreparedLine = "Quillmere launch failed: local authorization setup";

// The path is put in as given; launch_game converts it to valid UTF-8 beforehand.
inline std::string not_found(std::string_view exe) {
  return "Executable not found: The path '" + std::string(exe) +
         "' doesn't exist or cannot be accessed.";
}
inline constexpr const char* kPermissionDenied =
    "Permission denied: The game executable cannot be run due to permission issues. Try checking "
    "the file permissions.";
// Serves twice in launch_game: as the logged line for each failed spawn, and as the returned error
// when the kind has no text of its own.
inline std::string launch_failed(std::string_view why) {
  return "Failed to launch game: " + std::string(why);
}

// Diagnostic lines.
inline std::string launching(std::string_view game_id, std::string_view exe) {
  return "Launching game: " + std::string(game_id) + " from " + std::string(exe);
}
inline std::string attempting(std::string_view exe) {
  return "Attempting direct executable launch: " + std::string(exe);
}
inline std::string launched(std::string_view game_id) {
  return "Game launched successfully: " + std::string(game_id);
}
// Logged after a failed spawn; launch_game only reads the installation records, so the game stays
// listed.
inline constexpr const char* kKeepingRecord =
    "Launch error doesn't necessarily mean the game is uninstalled - keeping installation info";

}  // namespace quill::launch::texts

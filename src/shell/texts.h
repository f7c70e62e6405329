/*
 * Wording for failures, kept apart from the code that detects them: fixed sentences are constants,
 * and those that name a command, path, id or status are built by small functions. Each function
 * copies its views into a new string, so the result stays valid after the arguments are gone.
 * Arguments go in as given, with no escaping or shortening.
 */
#pragma once
// Texts of the shell that reach the page or stderr.
#include <string>
#include <string_view>

namespace quill::shell::texts {

inline constexpr std::string_view kInvalidMessage = "invalid IPC message";
inline constexpr std::string_view kForeignOrigin = "IPC call refused: the page is not the application's own";
inline constexpr std::string_view kNotLocal = "IPC call refused: remote pages may not call the shell";
inline constexpr std::string_view kDialogUnavailable = "dialogs are not available";
inline constexpr std::string_view kNoAppHandle = "the application is not running";

// Only the window name is quoted: key "k" and window "main" give: k not allowed on window "main".
inline std::string not_allowed(std::string_view key, std::string_view window) {
  return std::string(key) + " not allowed on window \"" + std::string(window) + "\"";
}
inline std::string plugin_command_not_found(std::string_view key) {
  return "Command " + std::string(key) + " not found";
}
inline std::string url_not_allowed(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}
inline std::string path_not_allowed(std::string_view path) {
  return "Not allowed to open path " + std::string(path);
}
inline std::string forbidden_path(std::string_view path) {
  return "forbidden path: " + std::string(path);
}
// `why` completes the sentence after the colon; the updater's rid_arg passes "missing or invalid
// `rid`", for example.
inline std::string invalid_plugin_args(std::string_view key, std::string_view why) {
  return "invalid args for command " + std::string(key) + ": " + std::string(why);
}
inline std::string invalid_event_name(std::string_view name) {
  return "invalid event name: " + std::string(name);
}
// The updater answers with this when a handle finds no resource of the expected type; 7 gives
// "resource id 7 is invalid".
inline std::string invalid_resource(unsigned long rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}
inline std::string asset_damaged(std::string_view path) {
  return "embedded asset " + std::string(path) + " could not be decompressed";
}
inline std::string opener_failed(std::string_view why) {
  return "Failed to open: " + std::string(why);
}
inline std::string opener_status(int status) {
  return "the system opener exited with status " + std::to_string(status);
}
inline std::string no_such_page(std::string_view path) {
  return "the program has no page " + std::string(path);
}
inline std::string restart_failed(std::string_view why) {
  return "Failed to restart the application: " + std::string(why);
}

}  // namespace quill::shell::texts

#pragma once
// Texts of the command layer that reach the page.
#include <string>
#include <string_view>

namespace quill::core::texts {

inline constexpr std::string_view kNoEventChannel = "the event channel is not available";
inline constexpr std::string_view kNoOpener = "no system opener is available";

inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}
inline std::string invalid_args(std::string_view key, std::string_view command,
                                std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}
inline std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
inline std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}
// A body that failed by an exception: the page gets an answer instead of waiting forever.
inline std::string command_crashed(std::string_view command, std::string_view what) {
  return "Command " + std::string(command) + " failed unexpectedly: " + std::string(what);
}

}  // namespace quill::core::texts

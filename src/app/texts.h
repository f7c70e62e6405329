#pragma once
// Start-up lines of the launcher, all written to stderr.
#include <string>
#include <string_view>

namespace quill::app::texts {

inline constexpr std::string_view kStarting = "Starting application...";
// The only line of a start that hands over to the launcher already running.
inline constexpr std::string_view kHandedOver =
    "Quillmere Launcher is already running: its window was brought to the front";
inline constexpr std::string_view kSetupStarted = "Setup phase started";
inline constexpr std::string_view kSetupCompleted = "Setup phase completed";
inline constexpr std::string_view kNoContextThread = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextFailed = "error while creating the generated application context";
inline constexpr std::string_view kRunFailed = "error while running the application";
inline constexpr std::string_view kCreateManifestsDir = "Failed to create manifests directory";
inline constexpr std::string_view kCreateGameManifestsDir = "Failed to create game-manifests directory";

inline std::string source_dir_line(std::string_view quoted) {
  return "Source manifests directory: " + std::string(quoted);
}
inline std::string embedded_dir_line(std::string_view quoted) {
  return "Embedded manifests directory: " + std::string(quoted);
}

}  // namespace quill::app::texts

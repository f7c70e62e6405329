#pragma once
// Diagnostic lines and error texts of the manifest subsystem.
#include <string>
#include <string_view>

namespace quill::manifest::texts {

inline constexpr const char* kNoExecutablePath = "Failed to get executable path";
inline constexpr const char* kNoExecutableDir = "Failed to get executable directory";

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
inline std::string removing_before_update(std::string_view quoted) {
  return "[updater] removing stale manifests dir before update: " + std::string(quoted);
}

}  // namespace quill::manifest::texts

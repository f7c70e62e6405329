#pragma once
// Where the launcher keeps its files. Every call resolves afresh and prints its lines again.
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.h"

namespace quill::manifest {

// Fatal when the running executable cannot be located (start-up ends with status 101).
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kClientManifestDirVar = "KAVRO_CLIENT_MANIFEST_DIR";

std::filesystem::path executable_dir();
// <executable dir>/manifests, unless the user may not write in the executable's folder (a
// package manager's /usr/bin): then <data home>/Kavrowerk/GameLauncher/manifests, the user's own.
std::filesystem::path embedded_manifests_dir();
// The start-up line that names the user's own manifests folder; nothing when it is the one
// beside the executable.
std::optional<std::string> manifests_place_line();
std::filesystem::path source_manifests_dir();     // the override variable, else embedded
std::filesystem::path persistent_cache_dir();     // <data home>/Kavrowerk/GameLauncher/manifest-cache

// Commands.
std::string get_manifests_dir(const core::AppHandle& app);
void clean_bundle_for_update();

namespace testing {
// Pretends the executable lives in dir; nullopt restores /proc/self/exe.
void set_executable_dir(std::optional<std::filesystem::path> dir);
}  // namespace testing

}  // namespace quill::manifest

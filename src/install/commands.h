#pragma once
// Bodies of the installation commands, each bearing its command's name. Records are answered
// as compact JSON text.
#include <optional>
#include <string>

#include "core/app.h"
#include "util/base/result.h"

namespace quill::install {

// The record as JSON, or "null" without one.
Result<std::string> get_game_installation(const core::AppHandle& app, const std::string& game_id);
Result<std::string> get_install_directory(const core::AppHandle& app, const std::string& game_id);
Result<std::string> get_default_install_dir();
Status save_install_directory(const core::AppHandle& app, const std::string& game_id,
                              const std::string& install_dir, const std::string& platform);
// Whether the game is installed with an existing executable; repairs a moved executable from
// the game's "en" manifest on the way.
Result<bool> check_game_installation(const core::AppHandle& app, const std::string& game_id);
Status mark_game_as_uninstalled(const core::AppHandle& app, const std::string& game_id);
// The record as stored, as JSON.
Result<std::string> update_game_installation(const core::AppHandle& app, const std::string& game_id,
                                             const std::string& version,
                                             const std::string& relative_executable_path);

// For the manifest refresh and sync: points an installed game's executable at the one the new
// manifest names. Fails only on manifest text that is not JSON.
Status repair_executable_from_manifest(const core::AppHandle& app, const std::string& game_id,
                                       const std::string& manifest_text);

// For the download worker: records the executable the "en" manifest names for the downloaded
// version and platform. True when found and recorded, false when not found.
Result<bool> find_build_executable(const core::AppHandle& app, const std::string& game_id,
                                   const std::string& version, const std::string& platform,
                                   const std::string& install_dir);

}  // namespace quill::install

#pragma once
// The game manifest commands, per game id and language. The remote copy comes first; for a
// game that is not a product a failed fetch falls back to the persistent-cache copy.
#include <string>

#include "core/app.h"
#include "manifest/company_manifests.h"
#include "util/base/result.h"

namespace quill::manifest {

// The manifest text. A product's failed fetch is final ("noEntitlement", "unauthorized" or the
// product sentence); the local copy in the manifests directory is written, never read.
Result<std::string> read_game_manifest(const core::AppHandle& app, const std::string& game_id,
                                       const std::string& language);
Result<std::string> read_game_manifest_en(const core::AppHandle& app, const std::string& game_id);

// Writes `content` as the game's local copy, whatever it holds.
Status write_game_manifest(const core::AppHandle& app, const std::string& game_id,
                           const std::string& language, const std::string& content);

// Forgets the cached remote copy and fetches again; stores it locally and in the persistent
// cache and corrects the installed executable. A game that is not a product falls back to the
// source directory's copy.
Result<std::string> force_reload_manifest(const core::AppHandle& app, const std::string& game_id,
                                          const std::string& language);

}  // namespace quill::manifest

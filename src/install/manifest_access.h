#pragma once
// The manifest texts the installation code reads, through the manifest subsystem.
#include <functional>
#include <string>

#include "core/app.h"
#include "util/base/result.h"

namespace quill::install {

Result<std::string> game_manifest_text(const core::AppHandle& app, const std::string& game_id,
                                       const std::string& language);
std::string company_manifest_text(const core::AppHandle& app);

namespace testing {
using GameManifestSource = std::function<Result<std::string>(const std::string& game_id,
                                                             const std::string& language)>;
using CompanyManifestSource = std::function<std::string()>;
// Replaces the manifest readers for the whole process; nullptr restores them.
void set_manifest_sources(GameManifestSource game, CompanyManifestSource company);
}  // namespace testing

}  // namespace quill::install

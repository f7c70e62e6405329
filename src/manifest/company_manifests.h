#pragma once
// The company manifest commands: company_manifest.json in the manifests directory, its remote
// copy, the persistent-cache copy and the compiled-in text, in that order of preference.
#include <string>

#include "core/app.h"
#include "util/base/result.h"

namespace quill::manifest {

// Creates manifests/ and manifests/game-manifests/ and makes sure a company manifest exists
// there (copied from the source directory, else the compiled-in text). Never replaces one.
Status init_manifests(const core::AppHandle& app);

// The company manifest text to use now; never fails (the compiled-in text is the last resort).
std::string read_company_manifest(const core::AppHandle& app);

// Replaces the local company manifest with `content`, whatever it holds.
Status write_company_manifest(const core::AppHandle& app, const std::string& content);

}  // namespace quill::manifest

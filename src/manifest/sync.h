#pragma once
// Bring every manifest up to date at once; the result is a text report, one line per step.
// Neither ever fails: every failure becomes a line of the report.
#include <string>

#include "core/app.h"

namespace quill::manifest {

// Copies the company manifest and every game manifest from the source manifests directory
// into the manifests directory beside the executable, correcting installed executables.
std::string sync_manifests_command(const core::AppHandle& app);

// Empties both caches, then fetches and saves the remote company manifest named by the local
// one and the manifest of every game it lists, in every language the game supports.
std::string force_refresh_all_manifests(const core::AppHandle& app);

}  // namespace quill::manifest

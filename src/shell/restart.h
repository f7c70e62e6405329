#pragma once
// Starting the launcher again after its window has closed: the executable resolved when the
// process started (a rename over it since then must not send us back to the old image), as an
// argument vector with no shell, with nothing of ours beyond the standard descriptors.
#include <filesystem>
#include <string>

#include "util/base/result.h"

namespace quill::shell {

// The new process runs on its own; the caller ends right after. argv0 names it in listings.
Status start_executable(const std::filesystem::path& executable, const std::string& argv0);

}  // namespace quill::shell

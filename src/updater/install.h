#pragma once
// Installs a verified update over the running launcher: the gzip tar is unpacked into a
// temporary folder beside the executable (same filesystem), then each installed file is
// replaced by a rename, so a crash leaves the old file or the new one, never half of one. The
// running process keeps its old image until it starts again.
#include <filesystem>
#include <string_view>

#include "util/base/result.h"

namespace quill::updater {

// `executable` is the installed launcher, as resolved when the process started. The archive
// holds what our release puts beside it: the executable alone, by its name. An artifact with
// anything else in it (another file, a link, a device, a name that climbs out or starts at the
// root), one that would not fit the free space, or a folder the user may not change (a launcher
// installed by the system's package manager) is refused whole before anything is written.
Status install_update(std::string_view archive_gz, const std::filesystem::path& executable);

// Whether install_update may replace the files beside `executable`: the same refusal, asked
// before an update is offered, so a launcher that cannot replace itself is never held in a
// dialog whose install must fail.
Status can_replace_installed(const std::filesystem::path& executable);

}  // namespace quill::updater

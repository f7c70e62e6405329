#pragma once
// Whether an archive fits where it is unpacked: its declared sizes against the free space of the
// target filesystem, checked before the first member is written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "util/base/result.h"

namespace quill::patch {

// Bytes an unprivileged writer may still put on the filesystem holding `dir` (or, while it does
// not exist, its closest existing parent); none when the system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& dir);

// Refuses when `needed` bytes would not fit below `dir`; an unknown free space lets it pass.
Status check_room(const std::filesystem::path& dir, std::uint64_t needed);

namespace testing {
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
// Replaces the filesystem's answer for the whole process; nullptr restores it.
void set_free_space_probe(FreeSpaceProbe probe);
}  // namespace testing

}  // namespace quill::patch

#pragma once
// Applies a patch archive (.zip, .tar.gz or .tgz holding patch.json and raw bsdiff
// ".patch" files) to an installed game, in place.
#include <filesystem>

#include "util/base/result.h"

namespace quill::patch {

// Unpacks into a fresh private temporary folder, applies the lists of patch.json in the
// order deleted, replaced, added, patched, and always removes the temporary folder.
// The first error ends the call; changes made before it stay.
Status apply_patch_archive(const std::filesystem::path& install_dir,
                           const std::filesystem::path& archive);

// Unpacks a patch archive below dest. Only directories and regular files are created;
// links, members whose names are not safe relative paths and zip members whose stored name
// holds a NUL are skipped. The archive's declared sizes must fit the free space below dest,
// and no member may hold more than it declares.
Status extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Copies archive_root/filepath over install_dir/filepath, creating missing folders.
Status copy_patch_file(const std::filesystem::path& archive_root,
                       const std::filesystem::path& install_dir,
                       const std::filesystem::path& filepath);

}  // namespace quill::patch

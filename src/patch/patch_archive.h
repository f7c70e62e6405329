#pragma once
// Applies a patch archive (.zip, .tar.gz or .tgz holding patch.json and raw bsdiff
// ".patch" files) to an installed game, in place.
#include <cstdint>
#include <filesystem>
#include <map>

#include "patch/zip_member.h"
#include "util/base/result.h"

namespace quill::patch {

// Unpacks into a fresh private temporary folder, applies the lists of patch.json in the
// order deleted, replaced, added, patched, and always removes the temporary folder.
// The first error ends the call; changes made before it stay.
Status apply_patch_archive(const std::filesystem::path& install_dir,
                           const std::filesystem::path& archive);

// The ".patch" members unpacked into memory rather than onto disk, by the path of their file
// below dest: the file is there, empty, so the folder looks as if they were written, and their
// bytes are what reading it gives. A patch is read whole to be applied anyway, and writing it out
// and reading it back cost as much as applying it. Up to kBytes in all.
struct KeptMembers {
  static constexpr std::uint64_t kBytes = 128u << 20;
  std::map<std::filesystem::path, ZipMemberReader::Bytes> files;
  std::uint64_t total = 0;
};

// Unpacks a patch archive below dest. Only directories and regular files are created;
// links, members whose names are not safe relative paths and zip members whose stored name
// holds a NUL are skipped. The archive's declared sizes must fit the free space below dest,
// and no member may hold more than it declares. With `kept`, ".patch" members may stay in it.
Status extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                       KeptMembers* kept = nullptr);

// Copies archive_root/filepath over install_dir/filepath, creating missing folders; a file kept
// in memory is written from there.
Status copy_patch_file(const std::filesystem::path& archive_root,
                       const std::filesystem::path& install_dir,
                       const std::filesystem::path& filepath, const KeptMembers* kept = nullptr);

}  // namespace quill::patch

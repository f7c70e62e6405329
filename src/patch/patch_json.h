#pragma once
// The manifest of a patch archive: four lists of file entries.
#include <string>
#include <string_view>
#include <vector>

#include "util/base/result.h"

namespace quill::patch {

struct FileEntry {
  std::string filepath;  // relative to both the installation and the archive root
  std::string hash;      // required but never checked
  std::string filetype;  // "directory" or anything else for a file
};

struct PatchJson {
  std::vector<FileEntry> deleted;
  std::vector<FileEntry> added;
  std::vector<FileEntry> replaced;
  std::vector<FileEntry> patched;
};

// All four keys and all three entry keys are required; other keys are ignored; a key given
// twice in one object and anything but white space after the object are errors.
Result<PatchJson> parse_patch_json(std::string_view text);

}  // namespace quill::patch

#pragma once
// Manifest files on disk: names formed from game ids and languages, and the crash-safe save
// that also keeps a copy in the persistent cache directory.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::manifest {

// "<game>_<language>.json"; refused unless both are one plain path component, since both can
// come from a fetched company manifest.
Result<std::string> manifest_file_name(const std::string& game_id, const std::string& language);

// Writes the target through a temporary sibling and a rename, creating missing directories,
// then keeps a copy under persistent_cache_dir() (in its game-manifests folder when the target
// path mentions game-manifests). Only the target decides the result; a failed cache copy is
// only reported on stderr.
Status save_manifest(const std::filesystem::path& target, std::string_view content);

// Existence as the manifest commands see it: following links, errors count as absent.
bool path_exists(const std::filesystem::path& p);
// Creates the directory with its parents; an existing directory counts as success.
Status create_dirs(const std::filesystem::path& dir);
// The whole file as UTF-8 text; bytes that are not UTF-8 make it unreadable.
Result<std::string> read_text_file(const std::filesystem::path& p);

}  // namespace quill::manifest

#pragma once
// A full build's zip read once, before anything is written: what each entry becomes (a folder,
// a file, nothing, or the failure that stops the extraction there), what its files declare in
// all, and whether its entries may be unpacked side by side.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patch/zip_names.h"
#include "util/base/result.h"

namespace quill::download {

struct PlannedEntry {
  enum class Act { Skip, Folder, File, Fail };
  Act act = Act::Skip;
  std::string name;           // as the zip reader gave it
  std::filesystem::path rel;  // the folded name below the target; empty: the target itself
  std::filesystem::path out;  // target / rel
  unsigned mode = 0;          // Folder: the mode it gets
  std::uint64_t declared = 0;  // File: the size the archive states (0 when it states none)
  std::string failure;        // Fail: the result text
};

struct ZipPlan {
  std::vector<PlannedEntry> entries;  // one per entry the reader yields, in its order
  std::uint64_t declared = 0;         // bytes of all regular files, as the archive states them
  // No two entries write the same place and no file stands where another entry needs a folder,
  // so the order they are unpacked in changes nothing.
  bool independent = true;
  // Entry i is stored member i (names->members()), whose central record stands alone: a reader
  // can be opened on just the members it unpacks instead of walking every header before them.
  std::optional<patch::ZipNameCheck> names;
  bool by_member = false;
};

// Applies the name rules (a stored name holding a NUL, "__MACOSX/", names that lead out of the
// target, links), in the order the entries come. The error is the reader's text. `members`, when
// given, is shown the stored members as soon as they are read, before the entries are walked.
Result<ZipPlan> plan_zip_extraction(
    const std::filesystem::path& archive, const std::filesystem::path& target_dir,
    const std::function<void(const patch::ZipNameCheck&)>& members = {});

}  // namespace quill::download

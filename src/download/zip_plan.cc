#include "download/zip_plan.h"

#include <archive.h>
#include <archive_entry.h>

#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "download/texts.h"
#include "patch/archive_io.h"
#include "patch/archive_source.h"
#include "patch/zip_names.h"

namespace quill::download {
namespace fs = std::filesystem;
namespace {

void zip_format(archive* a) { archive_read_support_format_zip_seekable(a); }

// Watches for two entries that write one place, or a file where a folder must be.
class Overlaps {
 public:
  void add(const PlannedEntry& e) {
    if (e.act == PlannedEntry::Act::File) {
      note(e.out.native(), true, true);
    } else if (e.act == PlannedEntry::Act::Folder && !e.rel.empty()) {
      note(e.out.native(), false, true);
    } else {
      return;
    }
    // A folder noted before had its own parents noted with it.
    for (fs::path r = e.rel.parent_path(); !r.empty(); r = r.parent_path()) {
      std::string folder = (root_ / r).native();
      if (folders_.count(folder)) break;
      note(folder, false, false);
    }
  }
  explicit Overlaps(fs::path root) : root_(std::move(root)) {}
  bool found() const { return found_; }

 private:
  void note(const std::string& path, bool file, bool explicit_entry) {
    if (file) {
      found_ |= !files_.insert(path).second || folders_.count(path) || entries_.count(path);
      return;
    }
    found_ |= files_.count(path) > 0;
    // A folder named twice gets the mode of whichever comes last.
    if (explicit_entry) found_ |= !entries_.insert(path).second;
    else folders_.insert(path);
  }

  fs::path root_;
  std::unordered_set<std::string> files_, folders_, entries_;
  bool found_ = false;
};

// What the plan needs of one entry the reader yields.
struct Seen {
  bool named = false;
  std::string name;
  bool plain = false;
  std::uint64_t size = 0;
  bool encrypted = false;
  unsigned perm = 0;
};

// Every entry of an open reader, in order; the error is the reader's text.
Result<std::vector<Seen>> walk(archive* a) {
  std::vector<Seen> seen;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return seen;
    if (rc < ARCHIVE_WARN) return err(patch::archive_error(a));
    Seen& s = seen.emplace_back();
    const char* raw = archive_entry_pathname(e);
    if (!raw) raw = archive_entry_pathname_utf8(e);
    s.named = raw != nullptr;
    if (raw) s.name = raw;
    s.plain = patch::is_plain_file(e);
    s.size = s.plain ? patch::declared_size(e).value_or(0) : 0;
    s.encrypted = archive_entry_is_data_encrypted(e);
    s.perm = archive_entry_perm(e);
  }
}

}  // namespace

Result<ZipPlan> plan_zip_extraction(
    const fs::path& path, const fs::path& target_dir,
    const std::function<void(const patch::ZipNameCheck&)>& members) {
  patch::ArchiveFileReader reader;
  if (Status opened = reader.open(path, zip_format); !opened) return err(opened.error());
  // The stored names are read beside the reader's walk: each costs a read of every local header.
  std::optional<Result<patch::ZipNameCheck>> stored;
  std::thread names_thread([&] {
    stored = patch::ZipNameCheck::read(path);
    if (*stored && members) members(**stored);
  });
  auto seen = walk(reader.get());
  names_thread.join();
  auto& names = *stored;
  if (!names) return err(names.error());
  if (!seen) return err(seen.error());
  ZipPlan plan;
  Overlaps overlaps(target_dir);
  for (Seen& s : *seen) {
    if (__builtin_add_overflow(plan.declared, s.size, &plan.declared)) plan.declared = UINT64_MAX;

    PlannedEntry& p = plan.entries.emplace_back();
    p.name = std::move(s.name);
    std::string_view name = p.name;
    if (names->skip(name)) continue;  // its stored name holds a NUL
    if (s.encrypted) {
      p.act = PlannedEntry::Act::Fail;
      p.failure = zip_texts::failed_access(zip_texts::encrypted_entry(name));
      continue;
    }
    if (!s.named || name.starts_with("__MACOSX/")) continue;
    auto rel = patch::contained_name(name);
    if (!rel) continue;
    bool directory = name.ends_with('/');
    if (!directory && !s.plain) continue;  // links are never created
    p.act = directory ? PlannedEntry::Act::Folder : PlannedEntry::Act::File;
    p.rel = std::move(*rel);
    p.out = p.rel.empty() ? target_dir : target_dir / p.rel;
    p.mode = patch::created_mode(s.perm, directory);
    p.declared = s.size;
    overlaps.add(p);
  }
  plan.independent = !overlaps.found();
  plan.by_member = names->records_stand_alone() && names->members().size() == plan.entries.size();
  plan.names = std::move(*names);
  return plan;
}

}  // namespace quill::download

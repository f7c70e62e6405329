#include "download/zip_plan.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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

// Every entry of an open reader, in order, until `enough`; the error is the reader's text. The
// first header is always read: with it the reader reads and checks the central directory.
Result<std::vector<Seen>> walk(archive* a, const std::atomic<bool>& enough) {
  std::vector<Seen> seen;
  for (bool first = true; first || !enough; first = false) {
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
  return seen;
}

std::uint64_t le(std::string_view b, std::size_t at, int bytes) {
  return patch::little_endian(b.data() + at, bytes);
}

// Extra fields of only the kinds that set times and owners, each whole, as the reader parses
// them without a complaint.
bool plain_extra(std::string_view extra) {
  while (extra.size() >= 4) {
    const std::uint64_t id = le(extra, 0, 2), n = le(extra, 2, 2);
    if (n > extra.size() - 4 || (id != 0x5455 && id != 0x7875) || (id == 0x5455 && n == 0))
      return false;
    extra.remove_prefix(4 + n);
  }
  return extra.empty();
}

// What the reader would make of a member, read from its central record and local header, for
// the members nearly every build holds: made on Unix as a regular file or a folder whose name
// says so, a name of printable ASCII the same in both headers, no encryption, no Zip64, only
// time and owner extra fields, local sizes that agree with the central ones. Nothing for any other member.
std::optional<Seen> seen_plainly(const patch::ZipNameCheck::Member& m) {
  constexpr unsigned kUnix = 3, kDescriptor = 1u << 3, kUtf8 = 1u << 11, kDeflateOptions = 6;
  constexpr std::uint32_t kSaturated = 0xffffffff;
  const std::string_view rec = m.record, loc = m.local;
  if (m.nul || m.renamed || rec.size() < 46 || loc.size() < 30) return std::nullopt;
  const std::size_t name_len = le(rec, 28, 2), extra_len = le(rec, 30, 2);
  const std::size_t local_name_len = le(loc, 26, 2), local_extra_len = le(loc, 28, 2);
  if (rec.size() < 46 + name_len + extra_len || loc.size() != 30 + local_name_len + local_extra_len)
    return std::nullopt;
  const std::string_view name = rec.substr(46, name_len);
  if (name.empty() || loc.substr(30, local_name_len) != name || name.starts_with("__MACOSX/") ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }))
    return std::nullopt;
  const unsigned flags = unsigned(le(rec, 8, 2)), local_flags = unsigned(le(loc, 6, 2));
  const unsigned allowed = kDescriptor | kUtf8 | kDeflateOptions;
  if (unsigned(le(rec, 5, 1)) != kUnix || (flags & ~allowed) || (local_flags & ~allowed))
    return std::nullopt;
  const std::uint64_t crc = le(rec, 16, 4), packed = le(rec, 20, 4), size = le(rec, 24, 4);
  if (packed == kSaturated || size == kSaturated) return std::nullopt;
  // A local field left 0 (sizes that follow the data) yields to the central record's value.
  auto agrees = [](std::uint64_t local, std::uint64_t central) { return !local || local == central; };
  if (!agrees(le(loc, 14, 4), crc) || !agrees(le(loc, 18, 4), packed) ||
      !agrees(le(loc, 22, 4), size))
    return std::nullopt;
  if (!plain_extra(rec.substr(46 + name_len, extra_len)) ||
      !plain_extra(loc.substr(30 + local_name_len)))
    return std::nullopt;
  const unsigned mode = unsigned(le(rec, 38, 4) >> 16);
  const bool folder = name.ends_with('/');
  if ((mode & S_IFMT) != (folder ? unsigned(S_IFDIR) : unsigned(S_IFREG))) return std::nullopt;
  Seen s;
  s.named = true;
  s.name = std::string(name);
  s.plain = !folder;
  s.size = s.plain ? size : 0;
  s.perm = mode & 07777;
  return s;
}

// Every member as the reader would yield it, when each is one seen_plainly reads.
std::optional<std::vector<Seen>> all_plainly(const patch::ZipNameCheck& names) {
  if (!names.records_stand_alone()) return std::nullopt;
  std::vector<Seen> seen;
  seen.reserve(names.members().size());
  for (const auto& m : names.members()) {
    auto s = seen_plainly(m);
    if (!s) return std::nullopt;
    seen.push_back(std::move(*s));
  }
  return seen;
}

}  // namespace

Result<ZipPlan> plan_zip_extraction(
    const fs::path& path, const fs::path& target_dir,
    const std::function<void(const patch::ZipNameCheck&)>& members) {
  patch::ArchiveFileReader reader;
  if (Status opened = reader.open(path, zip_format); !opened) return err(opened.error());
  // The reader walks every local header, taking the C library's time-zone lock for each (it
  // turns their DOS times into time_t). A build whose members are all plain needs none of it:
  // its stored headers, read for the names anyway, say what the reader would.
  std::atomic<bool> enough{false};
  std::optional<Result<std::vector<Seen>>> walked;
  std::thread walker([&] { walked = walk(reader.get(), enough); });
  auto names = patch::ZipNameCheck::read(path);
  if (names && members) members(*names);
  std::optional<std::vector<Seen>> plainly;
  if (names) plainly = all_plainly(*names);
  enough = plainly.has_value();
  walker.join();
  if (!names) return err(names.error());
  if (!*walked) return err(walked->error());
  std::vector<Seen>& seen = plainly ? *plainly : **walked;
  ZipPlan plan;
  Overlaps overlaps(target_dir);
  for (Seen& s : seen) {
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

/*
 * Applies a patch to an installed game. apply_patch_archive extracts into a TempDir, finds and
 * parses the manifest there, then hands its lists to apply_lists, which turns entries into
 * deletes, copies or binary patches under the install folder. Patch bytes come from KeptMembers,
 * looked up by path below the temporary folder, or from disk through FileBytes. Entry paths pass
 * safe_relative_path first and leaves_root just before the change. A failed delete goes to stderr
 * and the run goes on, while a failed copy or patch ends it.
 */
#include "patch/patch_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "patch/archive_io.h"
#include "patch/bspatch.h"
#include "patch/patch_json.h"
#include "patch/texts.h"
#include "util/base/files.h"

namespace quill::patch {
namespace fs = std::filesystem;
namespace {

// A fresh folder made atomically (mkdtemp: mode 0700, name unguessable), removed whatever
// happens to the call.
class TempDir {
 public:
  // The object is built in the caller's holder because TempDir can be neither copied nor moved, so
  // the folder is removed when the caller's scope ends. On failure the holder stays empty and
  // nothing is removed.
  static Result<fs::path> make(std::optional<TempDir>& holder) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return err(ec.message());
    std::string templ = (base / ".tmpXXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so templ names the real folder
    // afterwards.
    if (!::mkdtemp(templ.data())) return err(os_error_text(errno));
    holder.emplace(fs::path(templ));
    return holder->path_;
  }
  explicit TempDir(fs::path p) : path_(std::move(p)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }

 private:
  fs::path path_;
};

// Searches the whole tree, so patch.json may lie at any depth, and takes the first match in
// whatever order the file system gives. An iteration error ends the search as if nothing were
// found.
std::optional<fs::path> find_manifest(const fs::path& root) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "patch.json") return it->path();
  }
  return std::nullopt;
}

bool skipped(const FileEntry& entry) { return entry.filepath.ends_with(".DS_Store"); }

void delete_entry(const fs::path& install_dir, const FileEntry& entry, const fs::path& rel) {
  auto report = [&](std::string_view why) {
    std::fprintf(stderr, "%s\n", texts::failed_delete(entry.filepath, why).c_str());
  };
  if (leaves_root(install_dir, rel, false)) return report(texts::kThroughLink);
  fs::path target = install_dir / rel;
  std::error_code ec;
  // A target that is already gone counts as deleted and is not reported.
  if (!fs::exists(fs::status(target, ec))) return;
  if (entry.filetype == "directory") {
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(target, ec);
    if (ec) report(ec.message());
  } else if (::unlink(target.c_str()) != 0) {
    report(os_error_text(errno));
  }
}

// A whole file in one buffer, read straight into it: a patched file and its patch run to tens
// of megabytes, and neither a second copy nor zeroing the buffer first is free.
class FileBytes {
 public:
  static std::optional<FileBytes> read(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    FileBytes b;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      b.capacity_ = static_cast<std::size_t>(st.st_size) + 1;  // one more shows a growing file
      b.data_.reset(new char[b.capacity_]);
      // For a file of 100 bytes the buffer holds 101: the first read gives 100 and the next 0,
      // which ends the loop with the result. If 101 bytes arrive the file has grown, and it is
      // read again from the start below.
      for (;;) {
        ssize_t n = ::read(fd, b.data_.get() + b.size_, b.capacity_ - b.size_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ::close(fd);
          if (n < 0) return std::nullopt;
          return b;
        }
        b.size_ += static_cast<std::size_t>(n);
        if (b.size_ == b.capacity_) break;
      }
    }
    ::close(fd);
    // Not a plain file, or one that grows while it is read.
    auto whole = read_file(path);
    if (!whole) return std::nullopt;
    b.owned_ = std::move(*whole);
    b.data_.reset();
    b.size_ = b.owned_.size();
    return b;
  }
  std::string_view view() const {
    // An empty plain file still has a one-byte buffer, so data_ is null just when the bytes came
    // from read_file.
    return data_ ? std::string_view(data_.get(), size_) : std::string_view(owned_);
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
  std::string owned_;
};

// An existing file is truncated and keeps its mode; 0644 counts just for a new one. The error text
// is empty because patch_entry puts its own message in its place.
Status write_whole(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return err("");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) break;
    done += static_cast<std::size_t>(w);
  }
  // close comes first in the test so that the descriptor is released after a short write too.
  bool ok = ::close(fd) == 0 && done == bytes.size();
  return ok ? Status{} : err("");
}

// What copying `from` over `to` does, with the bytes `from` stands for: the content, and the
// mode of the file it is copied from.
bool copy_kept(const fs::path& from, const fs::path& to, std::string_view bytes) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (fd < 0) return false;
  // open applies its mode to a new file alone, and less the umask, so fchmod sets the exact bits
  // in both cases.
  bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  while (ok && !bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) ok = false;
    else bytes.remove_prefix(std::size_t(w));
  }
  return ::close(fd) == 0 && ok;
}

Status patch_entry(const fs::path& root, const fs::path& install_dir, const fs::path& rel,
                   const KeptMembers& kept) {
  fs::path old_path = install_dir / rel;
  fs::path patch_path = root / rel;
  patch_path += ".patch";
  // The patched file is written in place, so a link at its own place counts too.
  if (leaves_root(install_dir, rel, true)) return err(texts::refused_link(old_path.string()));
  std::error_code ec;
  // A patch kept in memory passes this test as well, because an empty file stands at its path.
  if (!fs::exists(patch_path, ec)) return err(texts::missing_patch_file(patch_path.string()));
  // The old content must be in memory before the write, since write_whole truncates this same
  // file.
  auto old_bytes = FileBytes::read(old_path);
  if (!old_bytes) return err(texts::failed_read_original(old_path.string()));
  std::optional<FileBytes> from_disk;
  std::string_view patch;
  if (auto it = kept.files.find(patch_path); it != kept.files.end()) {
    patch = std::string_view(it->second.data.get(), it->second.size);
  } else {
    from_disk = FileBytes::read(patch_path);
    if (!from_disk) return err(texts::failed_read_patch(patch_path.string()));
    patch = from_disk->view();
  }
  std::string out;
  if (bspatch(old_bytes->view(), patch, out) != BspatchError::kNone)
    return err(texts::failed_apply(old_path.string()));
  // Written in place so the file keeps its mode (an executable stays executable).
  if (!write_whole(old_path, out)) return err(texts::failed_write_patched(old_path.string()));
  return {};
}

Status apply_lists(const fs::path& root, const fs::path& install_dir, const PatchJson& pj,
                   const KeptMembers& kept) {
  // Runs fn over a list and stops at its first error. Entries whose path is not a safe relative
  // one are passed over without a message.
  auto each = [](const std::vector<FileEntry>& list, auto&& fn) -> Status {
    for (const FileEntry& entry : list) {
      if (skipped(entry)) continue;
      auto rel = safe_relative_path(entry.filepath);
      if (!rel) continue;
      if (Status st = fn(entry, *rel); !st) return st;
    }
    return {};
  };
  Status st = each(pj.deleted, [&](const FileEntry& e, const fs::path& rel) -> Status {
    delete_entry(install_dir, e, rel);
    return {};
  });
  auto copy = [&](const FileEntry&, const fs::path& rel) {
    return copy_patch_file(root, install_dir, rel, &kept);
  };
  // A list starts only if those before it succeeded. As deletes come first, a path both deleted
  // and added ends with the new file, and one both replaced and patched is patched from its fresh
  // copy.
  if (st) st = each(pj.replaced, copy);
  if (st) st = each(pj.added, copy);
  if (st) st = each(pj.patched, [&](const FileEntry&, const fs::path& rel) {
    return patch_entry(root, install_dir, rel, kept);
  });
  return st;
}

}  // namespace

Status copy_patch_file(const fs::path& archive_root, const fs::path& install_dir,
                       const fs::path& filepath, const KeptMembers* kept) {
  fs::path from = archive_root / filepath;
  fs::path to = install_dir / filepath;
  // Tested before the folders are made, since create_directories would follow a link and create
  // them outside the installation.
  if (leaves_root(install_dir, filepath, false)) return err(texts::refused_link(to.string()));
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return err(ec.message());
  // A link at the destination is replaced, not written through.
  if (fs::is_symlink(fs::symlink_status(to, ec))) fs::remove(to, ec);
  if (kept) {
    // On disk a kept member is an empty file, so copying that would lose its content; the bytes
    // must come from memory.
    if (auto it = kept->files.find(from); it != kept->files.end()) {
      if (!copy_kept(from, to, std::string_view(it->second.data.get(), it->second.size)))
        return err(texts::failed_copy(from.string(), to.string()));
      return {};
    }
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return err(texts::failed_copy(from.string(), to.string()));
  return {};
}

Status apply_patch_archive(const fs::path& install_dir, const fs::path& archive) {
  std::error_code ec;
  if (!fs::is_directory(install_dir, ec)) return err(std::string(texts::kNotADirectory));
  if (!fs::exists(archive, ec)) return err(std::string(texts::kArchiveMissing));
  std::optional<TempDir> temp;
  auto root = TempDir::make(temp);
  if (!root) return err(root.error());
  KeptMembers kept;
  if (Status st = extract_archive(archive, *root, &kept); !st) return st;
  auto manifest_path = find_manifest(*root);
  if (!manifest_path) return err(std::string(texts::kManifestMissing));
  auto text = read_file(*manifest_path);
  if (!text) return err(text.error());
  auto manifest = parse_patch_json(*text);
  if (!manifest) return err(manifest.error());
  return apply_lists(*root, install_dir, *manifest, kept);
}

}  // namespace quill::patch

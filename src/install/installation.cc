/*
 * Keeps the list of installed games as JSON text on disk and turns it back into records. The two
 * functions ending in _locked expect the caller to hold g_record_mu, which the public entry points
 * take once; it is not recursive, so code already holding it must not call them. Edits go through
 * update_installations, which keeps the lock from load to save so that concurrent edits do not
 * overwrite each other. Where an id occurs twice, the first record is the one found and changed.
 */
#include "install/installation.h"

#include <sys/stat.h>

#include <mutex>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "util/base/lines.h"
#include "install/paths.h"
#include "install/texts.h"
#include "manifest/dirs.h"
#include "util/base/files.h"
#include "util/base/text.h"
#include "util/json/read.h"
#include "util/json/write.h"

namespace fs = std::filesystem;

namespace quill::install {
namespace {

// Guards every read-modify-write of the record file in this process.
std::mutex g_record_mu;

bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Call with g_record_mu held.
std::vector<GameInstallation> load_locked() {
  fs::path path = installations_file_path();
  // A missing file is the normal state before the first install, so it gives an empty list without
  // a diagnostic line.
  if (!has_metadata(path)) return {};
  auto text = read_file(path);
  if (!text) {
    err_line(texts::cat(texts::kReadFailed, text.error()));
    return {};
  }
  // Checked ahead of parsing, so that bad bytes are reported as a read failure and not as a JSON
  // one.
  if (!is_valid_utf8(*text)) {
    err_line(texts::cat(texts::kReadFailed, texts::kNotUtf8));
    return {};
  }
  auto parsed = json::read<LocalInstallations>(*text);
  if (!parsed) {
    err_line(texts::cat(texts::kParseFailed, parsed.error()));
    return {};
  }
  // A member of a local is not moved implicitly on return; without the move the whole list would
  // be copied.
  return std::move(parsed->installed);
}

// Call with g_record_mu held, so that no other thread's load and save fall in between.
Status save_locked(const std::vector<GameInstallation>& list) {
  // A crash mid-write leaves the previous file whole; the direct write is the last resort
  // when the temporary file cannot be used.
  return write_file_atomic(installations_file_path(), installations_text(list), FileMode::Normal,
                           /*allow_direct_fallback=*/true);
}

// The pointer refers into `list` and dies when the vector reallocates.
GameInstallation* first_with_id(std::vector<GameInstallation>& list, const std::string& game_id) {
  for (auto& r : list)
    if (r.game_id == game_id) return &r;
  return nullptr;
}

}  // namespace

// Even a read may create the cache directory. A failure to create it is only logged, and the path
// is returned all the same.
fs::path installations_file_path() {
  fs::path dir = manifest::persistent_cache_dir();
  if (!has_metadata(dir)) {
    err_line(texts::cat(texts::kCreatingCacheDir, to_valid_utf8(dir.string())));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) err_line(texts::cat(texts::kCacheDirFailed, os_error_text(ec.value())));
  }
  return dir / ".local.json";
}

// Lays the text out by hand with two-space steps, while json::write quotes and escapes keys and
// values. An empty list puts "[]" on the key's own line, and no line feed follows the closing
// brace.
std::string installations_text(const std::vector<GameInstallation>& list) {
  std::string out = "{\n  " + json::write(std::string("installed")) + ": ";
  if (list.empty()) return out + "[]\n}";
  out += "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += "    {";
    // Written before each member and switched to a comma after the first, so the last member has
    // no trailing comma even when an optional one is left out.
    const char* sep = "\n";
    auto put = [&](std::string_view key, const std::string& value) {
      out += sep;
      out += "      " + json::write(std::string(key)) + ": " + json::write(value);
      sep = ",\n";
    };
    auto member = [&](std::string_view key, const auto& value) {
      // The branch must be chosen at compile time, because `put` takes a string and would not
      // compile with an optional.
      if constexpr (json::is_optional_v<std::remove_cvref_t<decltype(value)>>) {
        if (value) put(key, *value);  // records without it stay byte for byte as they were
      } else {
        put(key, value);
      }
    };
    // Walks the fields in json_record order, so that declaration also sets the key order in the
    // file. A field added there must be a string or an optional string.
    std::apply([&](const auto&... f) { (member(f.key, list[i].*(f.member)), ...); },
               GameInstallation::json_record().fields);
    out += i + 1 < list.size() ? "\n    },\n" : "\n    }\n";
  }
  return out + "  ]\n}";
}

std::vector<GameInstallation> load_installations() {
  std::lock_guard lock(g_record_mu);
  return load_locked();
}

Status save_installations(const std::vector<GameInstallation>& list) {
  // The lock covers this write alone. A list loaded earlier may be stale by now; to edit records,
  // use update_installations.
  std::lock_guard lock(g_record_mu);
  return save_locked(list);
}

Status update_installations(const std::function<bool(std::vector<GameInstallation>&)>& change) {
  std::lock_guard lock(g_record_mu);
  auto list = load_locked();
  // Declining the save counts as success and leaves the file untouched.
  if (!change(list)) return {};
  return save_locked(list);
}

std::optional<GameInstallation> find_installation(const std::string& game_id) {
  auto list = load_installations();
  if (auto* r = first_with_id(list, game_id)) return *r;
  return std::nullopt;
}

Result<GameInstallation> upsert_installation(const std::string& game_id, const std::string& version,
                                             const std::string& relative_executable,
                                             const std::string& platform,
                                             const std::string& install_dir) {
  // The id is checked before the lock is taken, so a refused one leaves the record file alone.
  auto folder = game_folder(install_dir, game_id);
  if (!folder) return err(folder.error());
  GameInstallation stored;
  Status saved = update_installations([&](std::vector<GameInstallation>& list) {
    GameInstallation* found = first_with_id(list, game_id);
    if (!found) {
      list.push_back(GameInstallation{game_id, "", install_dir, "", platform});
      // Taken after the push, since growing the vector may have moved its elements.
      found = &list.back();
    }
    found->version = version;
    // The argument wins over the stored install_dir: the build was put where the caller says.
    found->executable_path = join_path(*folder, relative_executable);
    found->game_folder = *folder;
    out_line(texts::cat(texts::kSettingExecutable, found->executable_path));
    // Copied out here because the list is gone once update_installations returns.
    stored = *found;
    return true;
  });
  if (!saved) return err(texts::cat(texts::kSaveUpdatedFailed, saved.error()));
  return stored;
}

Status mark_installation_uninstalled(const std::string& game_id) {
  bool changed = false;
  Status saved = update_installations([&](std::vector<GameInstallation>& list) {
    GameInstallation* found = first_with_id(list, game_id);
    if (!found) return false;
    // The version, install_dir and game_folder remain; the empty path alone marks the game as
    // uninstalled.
    found->executable_path.clear();
    changed = true;
    return true;
  });
  if (!saved) return err(texts::cat(texts::kUpdateFailed, saved.error()));
  if (changed) out_line(texts::cat(texts::kMarkedUninstalled, game_id));
  return {};
}

Result<std::string> installed_game_folder(const GameInstallation& r) {
  // The id is checked first because an empty one would match "/old/", whose filename is empty. The
  // name check guarantees that the folder ends in the id, which directory_of in the commands
  // relies on when it cuts the id off.
  if (r.game_folder && is_safe_folder_name(r.game_id) &&
      fs::path(*r.game_folder).filename() == r.game_id)
    return *r.game_folder;
  return game_folder(r.install_dir, r.game_id);
}

std::string page_json(GameInstallation r) {
  // Works on the by-value copy, so the caller's record keeps its folder; an unset field is left
  // out of the JSON.
  r.game_folder.reset();
  return json::write(r);
}

}  // namespace quill::install

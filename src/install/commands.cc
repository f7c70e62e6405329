/*
 * Answers the installation commands by setting the stored record against the builds a manifest
 * lists. A lookup through find_installation yields a copy, so a change reaches the file through
 * upsert_installation, update_installations or mark_installation_uninstalled. The three manifest
 * walks share one pattern: match the build's version text, take the executable named for the
 * platform, and pass over builds lacking either. The walk behind check_game_installation also asks
 * the disk whether the file exists, while the other two go by the manifest alone.
 */
#include "install/commands.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "install/installation.h"
#include "util/base/lines.h"
#include "install/manifest_access.h"
#include "install/paths.h"
#include "install/texts.h"
#include "util/json/text_source.h"

namespace quill::install {
namespace {

// Serves for directories and executables alike, as stat does not care which it finds. A dangling
// symlink or an unreachable path counts as absent, because any stat failure gives false.
bool has_metadata(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The result points into `manifest`, so the parsed document must outlive it. Null covers both a
// missing "builds" and one that is not an array.
const nlohmann::json* builds_of(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return nullptr;
  auto it = manifest.find("builds");
  return it != manifest.end() && it->is_array() ? &*it : nullptr;
}

// Versions match as exact text: "1.0" does not match "1.0.0", and a JSON number never matches.
bool has_version(const nlohmann::json& build, const std::string& version) {
  if (!build.is_object()) return false;
  auto v = build.find("version");
  return v != build.end() && v->is_string() && v->get_ref<const std::string&>() == version;
}

// The build's executable for the platform, when it names one.
std::optional<std::string> executable_of(const nlohmann::json& build, const std::string& platform) {
  // Each level is checked for its type before use, so a malformed build reads as naming no
  // executable instead of throwing.
  auto platforms = build.find("platforms");
  if (platforms == build.end() || !platforms->is_object()) return std::nullopt;
  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
  auto exe = entry->find("executable");
  if (exe == entry->end() || !exe->is_string()) return std::nullopt;
  return exe->get<std::string>();
}

// Where the manifest's executable would be for this record; none for an id that is no
// folder name.
std::optional<std::string> candidate_path(const GameInstallation& r, const std::string& exe) {
  // Joins the same way as upsert_installation, so the path tested on disk is the one that gets
  // stored.
  auto folder = game_folder(r.install_dir, r.game_id);
  if (!folder) return std::nullopt;
  return join_path(*folder, exe);
}

// The install directory that upsert_installation joins back into `folder` (which ends in the id).
std::string directory_of(const std::string& folder, const std::string& game_id) {
  // With folder "/g/abc" and id "abc" this keeps 6 - 3 = 3 characters, "/g/". The trailing slash
  // is harmless, since join_path adds none after it and gives "/g/abc" again.
  return folder.substr(0, folder.size() - game_id.size());
}

// check_game_installation's search: true when an existing executable was found (and the record
// pointed at it).
bool repair_from_en_manifest(const core::AppHandle& app, const GameInstallation& r) {
  // An unreadable or unparsable manifest ends the search like a missing build does; the caller
  // then reports the game as not installed.
  auto text = game_manifest_text(app, r.game_id, "en");
  if (!text) return false;
  auto manifest = json::parse_value(*text);
  if (!manifest) return false;
  const nlohmann::json* builds = builds_of(*manifest);
  if (!builds) return false;
  for (const auto& build : *builds) {
    // The search goes on after a miss, so a later entry with the same version can still supply the
    // platform or an existing file.
    if (!has_version(build, r.version)) continue;
    auto exe = executable_of(build, r.platform);
    if (!exe) continue;
    out_line(texts::found_in_manifest(r.version, *exe));
    auto candidate = candidate_path(r, *exe);
    if (candidate && has_metadata(*candidate)) {
      out_line(texts::cat(texts::kFoundFromManifest, *candidate));
      // The executable is there either way; a failed write only costs another search later.
      (void)upsert_installation(r.game_id, r.version, *exe, r.platform, r.install_dir);
      return true;
    }
    // Without a candidate path, for an id that is no folder name, the line shows the manifest's
    // own text.
    out_line(texts::cat(texts::kManifestExeMissing, candidate.value_or(*exe)));
  }
  return false;
}

}  // namespace

Result<std::string> get_game_installation(const core::AppHandle&, const std::string& game_id) {
  auto r = find_installation(game_id);
  return r ? page_json(*r) : std::string("null");
}

Result<std::string> get_install_directory(const core::AppHandle&, const std::string& game_id) {
  auto r = find_installation(game_id);
  // A record can exist with no directory. It then gets the default, and asking for that may create
  // a folder.
  if (r && !r->install_dir.empty()) return r->install_dir;
  return default_install_dir();
}

Result<std::string> get_default_install_dir() { return default_install_dir(); }

Status save_install_directory(const core::AppHandle&, const std::string& game_id,
                              const std::string& install_dir, const std::string& platform) {
  // Only the directory and platform of an existing record change. Its version, executable_path and
  // game_folder stay, so a build already on disk is still found at its old place.
  Status saved = update_installations([&](std::vector<GameInstallation>& list) {
    for (auto& r : list) {
      if (r.game_id != game_id) continue;
      r.install_dir = install_dir;
      r.platform = platform;
      return true;
    }
    // The empty version and executable path mark a game that has a chosen directory but no build,
    // which check_game_installation answers with false.
    list.push_back(GameInstallation{game_id, "", install_dir, "", platform});
    return true;
  });
  if (!saved) return err(texts::cat(texts::kSaveDirFailed, saved.error()));
  return {};
}

Result<bool> check_game_installation(const core::AppHandle& app, const std::string& game_id) {
  auto r = find_installation(game_id);
  // Settled without touching the disk. A game marked uninstalled has an empty executable_path and
  // stops here on later checks.
  if (!r || r->version.empty() || r->executable_path.empty()) return false;
  // The directory is tested before the executable: when it is gone there is nothing to repair, so
  // the record is cleared and the manifest is not read.
  if (!has_metadata(r->install_dir)) {
    out_line(texts::cat(texts::kInstallDirGone, r->install_dir));
    if (Status st = mark_installation_uninstalled(game_id); !st) return err(st.error());
    return false;
  }
  // The usual way out; the manifest is consulted only once the recorded file is missing.
  if (has_metadata(r->executable_path)) return true;
  out_line(texts::cat(texts::kOriginalMissing, r->executable_path));
  out_line(texts::trying_manifest(r->version));
  if (repair_from_en_manifest(app, *r)) return true;
  out_line(texts::cat(texts::kNeedsReinstall, game_id));
  return false;
}

Status mark_game_as_uninstalled(const core::AppHandle&, const std::string& game_id) {
  return mark_installation_uninstalled(game_id);
}

Result<std::string> update_game_installation(const core::AppHandle&, const std::string& game_id,
                                             const std::string& version,
                                             const std::string& relative_executable_path) {
  auto r = find_installation(game_id);
  if (!r) return err(texts::cat(texts::kGameNotFound, game_id));
  // An empty directory would make the joined path relative to the working directory, so it is
  // refused before the update.
  if (r->install_dir.empty()) return err(texts::cat(texts::kNoInstallDir, game_id));
  // An existing record keeps its own platform, so the host platform passed here counts only if the
  // record has vanished since the lookup.
  auto stored = upsert_installation(game_id, version, relative_executable_path,
                                    texts::kHostPlatform, r->install_dir);
  if (!stored) return err(stored.error());
  return page_json(*stored);
}

Status repair_executable_from_manifest(const core::AppHandle&, const std::string& game_id,
                                       const std::string& manifest_text) {
  auto r = find_installation(game_id);
  // A game without a record succeeds before the text is parsed, so bad JSON is reported only for
  // recorded games.
  if (!r) return {};
  auto manifest = json::parse_value(manifest_text);
  if (!manifest) return err(texts::cat(texts::kBadManifestJson, manifest.error()));
  if (r->install_dir.empty() || r->version.empty()) return {};
  err_line(texts::found_installation(game_id, r->version));
  const nlohmann::json* builds = builds_of(*manifest);
  // Stands in for a missing builds array, so that the loop runs zero times and control reaches the
  // no-match line below.
  static const nlohmann::json kNone = nlohmann::json::array();
  for (const auto& build : builds ? *builds : kNone) {
    if (!has_version(build, r->version)) continue;
    err_line(texts::cat(texts::kMatchingVersion, r->version));
    auto exe = executable_of(build, r->platform);
    if (!exe) continue;
    // The build stays where it was installed, whatever directory the player picked since.
    auto folder = installed_game_folder(*r);
    std::optional<std::string> path;
    if (folder) path = join_path(*folder, *exe);
    // A comparison of texts, not of files: an equal path avoids a needless rewrite of the record.
    if (path && *path == r->executable_path) {
      err_line(texts::kAlreadyCorrect);
      return {};
    }
    if (path) err_line(texts::updating_path(r->executable_path, *path));
    // An id that is no folder name fails here like any other failed update.
    const std::string dir = folder ? directory_of(*folder, game_id) : r->install_dir;
    auto stored = upsert_installation(game_id, r->version, *exe, r->platform, dir);
    // A failed write is reported on stderr alone; the caller still gets success.
    err_line(stored ? texts::updated_path(game_id) : texts::cat(texts::kUpdatePathFailed, game_id));
    return {};
  }
  err_line(texts::cat(texts::kNoMatchingBuild, r->version));
  return {};
}

Result<bool> find_build_executable(const core::AppHandle& app, const std::string& game_id,
                                   const std::string& version, const std::string& platform,
                                   const std::string& install_dir) {
  // Unlike in check_game_installation, an unreadable manifest, bad JSON or a missing builds array
  // is returned as an error, which keeps it apart from a version that is not listed.
  auto text = game_manifest_text(app, game_id, "en");
  if (!text) return err(text.error());
  auto manifest = json::parse_value(*text);
  if (!manifest) return err(texts::cat(texts::kBadManifest, manifest.error()));
  const nlohmann::json* builds = builds_of(*manifest);
  if (!builds) return err(texts::kNoBuilds);
  for (const auto& build : *builds) {
    if (!has_version(build, version)) continue;
    auto exe = executable_of(build, platform);
    if (!exe) continue;
    out_line(texts::found_for_version(version, *exe));
    auto stored = upsert_installation(game_id, version, *exe, platform, install_dir);
    // A failed store moves on to the next matching build; when none is left the answer is false,
    // not an error.
    if (!stored) continue;
    out_line(texts::record_updated(stored->executable_path, stored->version));
    return true;
  }
  return false;
}

}  // namespace quill::install

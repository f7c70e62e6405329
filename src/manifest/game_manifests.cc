/*
 * Loads, writes and reloads manifest files per game and language by joining a URL lookup, a remote
 * fetch and copies on disk. manifest_url_for takes the URL template from the company manifest, and
 * fetch_remote_game_manifest gets the text for it. read_game_manifest stores what it fetched, and
 * without a fetched text may turn to the persistent cache. force_reload_manifest drops the
 * in-memory copy first and uses copy_from_source as its fallback, which products never reach. Only
 * the reload path goes on to correct the installed executable.
 */
#include "manifest/game_manifests.h"

#include "install/commands.h"
#include "manifest/company_lookup.h"
#include "manifest/dirs.h"
#include "util/base/lines.h"
#include "manifest/remote.h"
#include "manifest/save.h"
#include "manifest/texts.h"
#include "security/config.h"
#include "util/base/files.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::manifest {
namespace {

// The folder name matters beyond this function: save_manifest looks for "game-manifests" in the
// target path to pick the cache subfolder. Under another name the cache copies would land in the
// cache root, where read_game_manifest does not look.
fs::path game_dir() { return embedded_manifests_dir() / "game-manifests"; }

// The game's manifest URL template from the current company manifest.
Result<std::string> manifest_url_for(const core::AppHandle& app, const std::string& game_id,
                                     std::string_view extract_warning, bool say_missing) {
  // Two layers to unwrap: a failed Result means the lookup itself failed, while a good Result
  // holding nothing means the company manifest has no URL for this game. Callers see both as an
  // error.
  auto url = game_manifest_url(read_company_manifest(app), game_id);
  if (!url) {
    err_line(texts::fill(extract_warning, url.error()));
    return err(url.error());
  }
  if (!*url) {
    if (say_missing) err_line(texts::fill(texts::kNoUrlForGame, game_id));
    return err(texts::fill(texts::kNoUrlForGame, game_id));
  }
  err_line(texts::fill(texts::kFoundGameUrl, game_id, **url));
  return std::move(**url);
}

Result<std::string> copy_from_source(const core::AppHandle& app, const std::string& game_id,
                                     const Result<std::string>& name) {
  // A refused name has no source copy and no target.
  fs::path source = name ? source_manifests_dir() / "game-manifests" / *name : fs::path();
  // Without the override variable the source folder is the embedded one, so source and target are
  // the same file. The copy then rewrites that file with its own text and still reaches the
  // executable repair.
  fs::path target = name ? game_dir() / *name : fs::path();
  err_line(texts::fill(texts::kSourcePath, quoted_path(source)));
  err_line(texts::kTargetPaths);
  if (name) err_line(texts::fill(texts::kTargetItem, quoted_path(target)));
  if (!name || !path_exists(source)) {
    std::string m = texts::fill(texts::kSourceNotFound, quoted_path(source));
    err_line(m);
    return err(m);
  }
  auto text = read_text_file(source);
  if (!text) {
    std::string m = texts::fill(texts::kSourceReadFailed, text.error());
    err_line(m);
    return err(m);
  }
  err_line(texts::fill(texts::kReadSource, quoted_path(source), text->size()));

  bool written = false;
  fs::path dir = target.parent_path();
  // Starts out as success, so an existing folder goes straight to the write; a failed create skips
  // the write and ends in the no-target error below.
  Status dir_ok;
  if (!path_exists(dir)) {
    err_line(texts::fill(texts::kCreatingDir, quoted_path(dir)));
    dir_ok = create_dirs(dir);
    if (!dir_ok) err_line(texts::fill(texts::kCreateDirFailedFor, quoted_path(dir), dir_ok.error()));
  }
  if (dir_ok) {
    if (Status st = write_file_atomic(target, *text); !st) {
      err_line(texts::fill(texts::kTargetWriteFailed, quoted_path(target), st.error()));
    } else {
      err_line(texts::fill(texts::kTargetWritten, quoted_path(target)));
      written = true;
    }
  }

  // Reading back only chooses the closing log line; `written` alone decides success. After a
  // failed write an older target may still be there, and is then compared too.
  bool verified = false;
  if (path_exists(target)) {
    auto back = read_file(target);
    if (!back) {
      err_line(texts::fill(texts::kTargetReadFailed, quoted_path(target), back.error()));
    } else if (*back == *text) {
      err_line(texts::fill(texts::kVerified, quoted_path(target)));
      verified = true;
    } else {
      err_line(texts::fill(texts::kMismatch, quoted_path(target)));
    }
  }
  if (!written) {
    err_line(texts::kNoTargetWritten);
    return err(std::string(texts::kNoTargetWritten));
  }
  err_line(texts::kUpdatingExecutables);
  // A failed repair is logged but does not fail the copy, since the manifest is already in place.
  Status repaired = install::repair_executable_from_manifest(app, game_id, *text);
  err_line(repaired ? std::string(texts::kRepaired) : texts::fill(texts::kRepairFailed, repaired.error()));
  err_line(verified ? texts::kSyncedVerified : texts::kSyncedUnverified);
  return std::move(text).value();
}

}  // namespace

Result<std::string> read_game_manifest(const core::AppHandle& app, const std::string& game_id,
                                       const std::string& language) {
  // A refused name does not end the call: the remote text can still be fetched and returned, and
  // only the steps that touch a file for this name are skipped. Game "chess" in "en" gives
  // "chess_en.json".
  auto name = manifest_file_name(game_id, language);
  err_line(texts::fill(texts::kReadingGame, name ? *name : game_id + "_" + language + ".json"));
  fs::path g = game_dir();
  if (!path_exists(g)) {
    err_line(texts::fill(texts::kCreatingGameManifestsDir, quoted_path(g)));
    if (Status st = create_dirs(g); !st) err_line(texts::fill(texts::kGameManifestsDirWarning, st.error()));
  }

  if (auto url = manifest_url_for(app, game_id, texts::kExtractWarning, true)) {
    auto fetched = fetch_remote_game_manifest(*url, game_id, language);
    if (fetched) {
      err_line(texts::fill(texts::kFetchedGame, fetched->size()));
      // Saving is best effort here: on failure the fetched text is still returned. save_manifest
      // also leaves the persistent-cache copy that a later call may fall back on.
      Status saved = name ? save_manifest(g / *name, *fetched) : Status(err(name.error()));
      err_line(saved ? std::string(texts::kSavedGame) : texts::fill(texts::kSaveGameFailed, saved.error()));
      return fetched;
    }
    err_line(texts::fill(texts::kFetchGameWarning, fetched.error()));
    // Must come before the cache lookup, or a product whose access was refused would still be
    // served from the copy saved by an earlier read.
    if (security::is_product_id(game_id)) return err(fetched.error());
  }

  if (name) {
    fs::path cached = persistent_cache_dir() / "game-manifests" / *name;
    if (path_exists(cached)) {
      err_line(texts::fill(texts::kTryingGameCache, quoted_path(cached)));
      auto text = read_text_file(cached);
      if (text) {
        err_line(texts::fill(texts::kReadGameCache, text->size()));
        return text;
      }
      err_line(texts::fill(texts::kGameCacheFailed, text.error()));
    }
  }
  std::string m = texts::fill(texts::kNoValidManifest, game_id, language);
  err_line(texts::fill(texts::kErrorLine, m));
  return err(m);
}

Result<std::string> read_game_manifest_en(const core::AppHandle& app, const std::string& game_id) {
  return read_game_manifest(app, game_id, "en");
}

// Writes through write_file_atomic rather than save_manifest, so the persistent cache keeps its
// old copy. The next read that fetches and saves this game and language replaces what was written
// here.
Status write_game_manifest(const core::AppHandle&, const std::string& game_id,
                           const std::string& language, const std::string& content) {
  fs::path g = game_dir();
  auto name = manifest_file_name(game_id, language);
  if (!path_exists(g)) {
    if (Status st = create_dirs(g); !st) return err(texts::fill(texts::kGameDirFailed, st.error()));
  }
  if (!name) return err(texts::fill(texts::kWriteGameFailed, name.error()));
  fs::path p = g / *name;
  err_line(texts::fill(texts::kWritingGame, quoted_path(p)));
  if (Status st = write_file_atomic(p, content); !st)
    return err(texts::fill(texts::kWriteGameFailed, st.error()));
  return {};
}

Result<std::string> force_reload_manifest(const core::AppHandle& app, const std::string& game_id,
                                          const std::string& language) {
  auto name = manifest_file_name(game_id, language);
  const bool product = security::is_product_id(game_id);
  err_line(texts::fill(texts::kForceReloading, name ? *name : game_id + "_" + language + ".json"));
  // Has to precede the fetch, which could otherwise answer from memory for up to 600 seconds.
  invalidate_game_manifest_cache(game_id, language);

  auto url = manifest_url_for(app, game_id, texts::kExtractUrlsWarning, false);
  if (!url) {
    if (product) return err(std::string(texts::kProductLoadFailed));
    err_line(texts::kFallingBackNoFetch);
    return copy_from_source(app, game_id, name);
  }

  auto fetched = fetch_remote_game_manifest(*url, game_id, language);
  if (!fetched) {
    err_line(texts::fill(texts::kFetchFromRemoteWarning, fetched.error()));
    if (product) return err(fetched.error());
    err_line(texts::kFallingBackAfterFetch);
    return copy_from_source(app, game_id, name);
  }
  err_line(texts::fill(texts::kFetchedFresh, fetched->size()));
  fs::path local = name ? game_dir() / *name : fs::path();
  Status saved = name ? save_manifest(local, *fetched) : Status(err(name.error()));
  if (!saved) {
    err_line(texts::fill(texts::kSaveRemoteLocalFailed, saved.error()));
    // The fetched text is returned unsaved, and the cache copy and executable repair below are
    // skipped.
    if (product) return fetched;
    err_line(texts::kFallingBackAfterFetch);
    return copy_from_source(app, game_id, name);
  }
  err_line(texts::fill(texts::kSavedRemoteTo, quoted_path(local)));
  // Dereferencing the name is sound here because a refused name made `saved` a failure and
  // returned above.
  fs::path cached = persistent_cache_dir() / "game-manifests" / *name;
  // The save above already tried this copy but only logs a cache failure. Making the cache file
  // the target brings its status back; if the text is already there, it is not rewritten.
  Status cache_saved = save_manifest(cached, *fetched);
  err_line(cache_saved ? texts::fill(texts::kAlsoSavedCache, quoted_path(cached))
                       : texts::fill(texts::kSaveCacheWarning, cache_saved.error()));
  Status repaired = install::repair_executable_from_manifest(app, game_id, *fetched);
  err_line(repaired ? std::string(texts::kRepaired) : texts::fill(texts::kRepairNote, repaired.error()));
  return fetched;
}

}  // namespace quill::manifest

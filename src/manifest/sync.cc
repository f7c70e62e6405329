/*
 * Brings the manifests in the embedded directory up to date, by copying from the source directory
 * or by downloading, and records each step as text. Both entry points append to a local Report and
 * return what it holds, even on an early exit. The sync copies the company file, then the game
 * files, and passes each written one to the executable repair. The refresh is a chain: the local
 * company file yields a URL, the fetched company file yields game URLs and languages, and each
 * pair is fetched and saved. A broken link ends the run; a failed language costs only itself.
 */
#include "manifest/sync.h"

#include <cstdint>
#include <vector>

#include "install/commands.h"
#include "manifest/dirs.h"
#include "util/base/lines.h"
#include "manifest/remote.h"
#include "manifest/save.h"
#include "manifest/texts.h"
#include "util/base/files.h"
#include "util/base/text.h"
#include "util/json/text_source.h"

namespace fs = std::filesystem;

namespace quill::manifest {
namespace {

class Report {
 public:
  void line(std::string_view s) {
    text_ += s;
    text_ += '\n';
  }
  void blank() { text_ += '\n'; }
  // Moves the text out, so this is the last call on a Report; the commands make it only while
  // returning.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

constexpr const char* kCompanyFile = "company_manifest.json";

// ["en", "de"]: each language in the quoted form of a path.
std::string language_list(const std::vector<std::string>& langs) {
  std::string out = "[";
  for (std::size_t i = 0; i < langs.size(); ++i) out += (i ? ", " : "") + quoted_path(langs[i]);
  return out + "]";
}

// "en" alone unless the first entry of the game has a supportedLanguages array.
std::pair<std::vector<std::string>, bool> languages_of(const std::string& company, const std::string& game_id) {
  // The flag in the result tells a listed set from the default, so that the report shows languages
  // only when the manifest named them. Text that does not parse also ends in the default.
  auto root = json::parse_value(company);
  if (root && root->is_object() && root->contains("games") && (*root)["games"].is_array()) {
    for (const auto& game : (*root)["games"]) {
      if (!game.is_object()) continue;
      auto id = game.find("gameId");
      if (id == game.end() || !id->is_string() || id->get<std::string>() != game_id) continue;
      auto langs = game.find("supportedLanguages");
      // Leaves the loop instead of trying later entries: the first entry with this id decides,
      // even if a duplicate further down has the array.
      if (langs == game.end() || !langs->is_array()) break;
      std::vector<std::string> out;
      // Entries that are not strings are dropped. An empty array gives an empty list with true,
      // not "en", so nothing is fetched for that game and its count reads 0/0.
      for (const auto& l : *langs)
        if (l.is_string()) out.push_back(l.get<std::string>());
      return {out, true};
    }
  }
  return {{"en"}, false};
}

}  // namespace

std::string sync_manifests_command(const core::AppHandle& app) {
  err_line(texts::kSyncInitiated);
  Report r;
  r.line(texts::kSyncHeader);
  r.blank();
  const fs::path d = embedded_manifests_dir();
  const fs::path g = d / "game-manifests";

  if (!path_exists(d)) {
    r.line(texts::fill(texts::kCreatingTarget, quoted_path(d)));
    if (Status st = create_dirs(d); !st) {
      r.line(texts::fill(texts::kCreateTargetFailed, st.error()));
      return r.take();
    }
  }
  if (!path_exists(g)) {
    r.line(texts::fill(texts::kCreatingGameTarget, quoted_path(g)));
    if (Status st = create_dirs(g); !st) {
      r.line(texts::fill(texts::kCreateGameTargetFailed, st.error()));
      return r.take();
    }
  }
  const fs::path s = source_manifests_dir();
  const fs::path sg = s / "game-manifests";
  // The message names the game folder even when it is the parent that is absent.
  if (!path_exists(s) || !path_exists(sg)) {
    std::string m = texts::fill(texts::kSourceDirMissing, quoted_path(sg));
    r.line(m);
    err_line(m);
    err_line("");
    return r.take();
  }

  fs::path company_src = s / kCompanyFile;
  if (!path_exists(company_src)) {
    r.line(texts::fill(texts::kCompanyNotAtSource, quoted_path(company_src)));
  } else {
    fs::path company_dst = d / kCompanyFile;
    r.line(texts::kCopyingCompany);
    r.line(texts::fill(texts::kFrom, quoted_path(company_src)));
    r.line(texts::fill(texts::kTo, quoted_path(company_dst)));
    auto bytes = read_file(company_src);
    // A failed read becomes the Status as well, so one check below covers both steps. The byte
    // count is evaluated only on success, when bytes is known to hold a value.
    Status st = bytes ? write_file_atomic(company_dst, *bytes) : Status(err(bytes.error()));
    r.line(st ? texts::fill(texts::kCompanyCopied, bytes->size())
              : texts::fill(texts::kCopyCompanyFailed, st.error()));
  }

  r.blank();
  r.line(texts::kSyncingGames);
  // These count game manifests only; the company copy above enters neither of them.
  std::uint32_t copied = 0, errors = 0;
  std::error_code ec;
  fs::directory_iterator it(sg, ec);
  if (ec) {
    r.line(texts::fill(texts::kListFailed, quoted_path(sg)));
  } else {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code fec;
      // Subdirectories, other extensions and entries whose type cannot be read are passed over
      // without counting as errors.
      if (!it->is_regular_file(fec) || fec || it->path().extension() != ".json") continue;
      // Cleaned up for the report and the game id. The target path below takes the raw file name,
      // so unusual bytes in it survive the copy.
      std::string name = to_valid_utf8(it->path().filename().string());
      r.line(texts::fill(texts::kCopyingGame, name));
      auto text = read_text_file(it->path());
      if (!text) {
        r.line(texts::fill(texts::kSourceReadFailed, text.error()));
        ++errors;
        continue;
      }
      fs::path target = g / it->path().filename();
      if (Status st = write_file_atomic(target, *text); !st) {
        r.line(texts::fill(texts::kTargetWriteFailedSync, st.error()));
        ++errors;
        continue;
      }
      r.line(texts::fill(texts::kWroteTo, quoted_path(target)));
      ++copied;
      // The id is what precedes the first underscore: "chess_en.json" gives "chess".
      std::string game_id = name.substr(0, name.find('_'));
      // Runs only once the new manifest is on disk. A failure here becomes a note in the report
      // and leaves the error count alone, since the copy itself succeeded.
      Status repaired = install::repair_executable_from_manifest(app, game_id, *text);
      r.line(repaired ? texts::fill(texts::kUpdatedExecutables, game_id)
                      : texts::fill(texts::kNoInstallUpdate, game_id, repaired.error()));
    }
  }

  r.blank();
  r.line(texts::fill(texts::kSummary, copied, errors));
  r.blank();
  r.line(copied > 0 ? texts::kSyncComplete : texts::kSyncFailed);
  err_line(texts::fill(texts::kSyncDone, copied, errors));
  return r.take();
}

std::string force_refresh_all_manifests(const core::AppHandle&) {
  err_line(texts::kRefreshStarted);
  // Done before anything is fetched or checked; the early exits below do not put back what this
  // drops.
  clear_manifest_caches();
  Report r;
  r.line(texts::kRefreshHeader);
  r.blank();
  // Shared ending of every exit, so the report closes with the same line after a failure as after
  // a full run. It empties r and must be the last use of it.
  auto finish = [&r] {
    r.blank();
    r.line(texts::kRefreshComplete);
    return r.take();
  };

  const fs::path d = embedded_manifests_dir();
  const fs::path local = d / kCompanyFile;
  if (!path_exists(local)) {
    r.line(texts::fill(texts::kLocalCompanyMissing, quoted_path(local)));
    return finish();
  }
  auto text = read_text_file(local);
  if (!text) {
    r.line(texts::fill(texts::kLocalCompanyUnreadable, text.error()));
    return finish();
  }
  auto root = json::parse_value(*text);
  if (!root) {
    r.line(texts::fill(texts::kLocalCompanyJson, root.error()));
    return finish();
  }
  // The order matters: the type and the key are tested before the value is indexed, so a missing
  // key is never looked up.
  if (!root->is_object() || !root->contains("manifestUrl") || !(*root)["manifestUrl"].is_string()) {
    r.line(texts::kNoCompanyUrl);
    return finish();
  }
  std::string url = (*root)["manifestUrl"].get<std::string>();
  r.line(texts::fill(texts::kFoundCompanyUrl, url));

  auto remote = fetch_remote_company_manifest(url);
  if (!remote) {
    r.line(texts::fill(texts::kRemoteCompanyFailed, remote.error()));
    return finish();
  }
  r.line(texts::fill(texts::kFetchedCompany, remote->size()));
  if (Status st = save_manifest(local, *remote); !st) {
    r.line(texts::fill(texts::kSaveCompanyLocalFailed, st.error()));
    return finish();
  }
  r.line(texts::kSavedCompanyLocal);
  const fs::path p = persistent_cache_dir();
  // A failed cache copy inside the save above does not show in its Status. Saving with the cache
  // as the target yields one that the report can show, and a failure is only a warning.
  Status cached = save_manifest(p / kCompanyFile, *remote);
  r.line(cached ? std::string(texts::kCompanyAlsoCached) : texts::fill(texts::kCompanyCacheWarning, cached.error()));

  auto urls = extract_game_manifest_urls(*remote);
  if (!urls) {
    r.line(texts::fill(texts::kExtractFailed, urls.error()));
    return finish();
  }
  r.blank();
  r.line(texts::fill(texts::kFoundUrls, urls->size()));

  const fs::path g = d / "game-manifests";
  for (const auto& [game_id, url_template] : *urls) {
    r.blank();
    r.line(texts::fill(texts::kRefreshingGame, game_id));
    // Languages come from the company manifest just fetched, not from the older local text.
    auto [langs, listed] = languages_of(*remote, game_id);
    if (listed) r.line(texts::fill(texts::kFoundLanguages, language_list(langs)));
    std::uint32_t refreshed = 0;
    for (const auto& lang : langs) {
      r.line(texts::fill(texts::kLanguage, lang));
      auto fetched = fetch_remote_game_manifest(url_template, game_id, lang);
      if (!fetched) {
        r.line(texts::fill(texts::kRemoteFailed, fetched.error()));
        continue;
      }
      auto name = manifest_file_name(game_id, lang);
      // A refused name skips the save and turns into the same kind of failure. Past the check
      // below, name therefore holds a value and can be used again for the cache path.
      Status saved = name ? save_manifest(g / *name, *fetched) : Status(err(name.error()));
      if (!saved) {
        r.line(texts::fill(texts::kLocalSaveFailed, saved.error()));
        continue;
      }
      Status in_cache = save_manifest(p / "game-manifests" / *name, *fetched);
      r.line(in_cache ? std::string(texts::kAlsoCached) : texts::fill(texts::kCacheSaveWarning, in_cache.error()));
      r.line(texts::fill(texts::kRefreshed, fetched->size()));
      // Counts local saves: a language whose cache copy failed is still included.
      ++refreshed;
    }
    r.line(texts::fill(texts::kRefreshedCount, refreshed, langs.size()));
  }
  return finish();
}

}  // namespace quill::manifest

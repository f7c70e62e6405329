#include "download/commands.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "auth0/id_token.h"
#include "download/folder.h"
#include "util/base/lines.h"
#include "download/plan.h"
#include "download/progress.h"
#include "download/registry.h"
#include "download/texts.h"
#include "download/worker.h"
#include "install/installation.h"
#include "install/manifest_access.h"
#include "install/paths.h"
#include "security/config.h"
#include "security/url_policy.h"
#include "util/base/files.h"
#include "util/base/random.h"

namespace quill::download {
namespace fs = std::filesystem;

namespace {

std::string requested_line(const std::string& game_id, const std::string& dir,
                           const std::string& platform, const std::optional<std::string>& v) {
  return texts::cat(texts::kRequested, "game=" + game_id + ", dir=" + dir +
                                           ", platform=" + platform + ", version=" +
                                           (v ? "\"" + *v + "\"" : std::string("(none)")));
}

}  // namespace

Result<std::string> download_game(const core::AppHandle& app, const std::string& game_id,
                                  const std::string& url, const std::string& install_dir,
                                  const std::string& platform,
                                  const std::optional<std::string>& version,
                                  const std::optional<std::string>& game_name) {
  const std::string id = uuid_v4();
  out_line(requested_line(game_id, install_dir, platform, version));
  const bool product = security::is_product_id(game_id);
  // Refused before anything is read or written: the running download keeps the game.
  std::unique_ptr<GameWriter> writer = GameWriter::claim(game_id);
  if (!writer) return err(std::string(texts::kAlreadyDownloading));

  auto text = install::game_manifest_text(app, game_id, "en");
  std::optional<manifest::GameManifest> parsed;
  if (text) {
    auto m = manifest::deserialize_game_manifest(*text);
    if (m) parsed = std::move(*m);
  }
  if (!parsed) return err(std::string(product ? texts::kProductManifest : texts::kManifest));
  const manifest::GameManifest& gm = *parsed;

  auto ordered = builds_newest_first(gm);
  auto index = select_build(ordered, version);
  if (!index) return err(index.error());
  const manifest::Build& build = *ordered[*index];
  auto plat = build.platforms.find(platform);
  if (plat == build.platforms.end()) return err(std::string(texts::kPlatformNotFound));

  std::string download_url = url;
  std::optional<std::string> token;
  if (product) {
    auto checked = security::check_download_url(game_id, url, plat->second.full_url);
    if (!checked) {
      err_line(std::string(texts::kRejectedBuildUrl));
      return err(std::string(texts::kNotAuthorized));
    }
    download_url = checked->href();
    token = auth0::id_token_for_game(game_id, std::string(*security::required_entitlement(game_id)));
    if (!token) return err(std::string(texts::kNoAccess));
  }

  // The selected build was found in `ordered`, so its first same-version position exists.
  std::size_t position = 0;
  while (position < ordered.size() && ordered[position]->version != build.version) ++position;
  if (position == ordered.size()) return err(std::string(texts::kNoBuildIndex));
  const manifest::Build* previous =
      position + 1 < ordered.size() ? ordered[position + 1] : nullptr;

  // The id names the folder that a full download empties: it must be one plain component.
  auto folder_text = install::game_folder(install_dir, game_id);
  if (!folder_text) return err(folder_text.error());
  const fs::path folder(*folder_text);
  std::error_code ec;
  const bool folder_exists = fs::exists(fs::symlink_status(folder, ec));

  PatchFacts facts;
  facts.platform = &plat->second;
  facts.selected_version = build.version;
  facts.previous = previous;
  if (auto record = install::find_installation(game_id)) facts.installed_version = record->version;
  facts.folder_exists = folder_exists;
  const bool patch = takes_patch(facts);

  if (patch) {
    download_url = *plat->second.patch_url;
    if (product) {
      auto checked = security::check_artifact_url(download_url);
      if (!checked) {
        err_line(std::string(texts::kRejectedPatchUrl));
        return err(std::string(texts::kNotAuthorized));
      }
      download_url = checked->href();
    }
  }

  // Another launcher process may be writing this folder; its lock is held until its record is
  // written. A lock file that cannot be made means nothing can be made in that directory.
  auto locked = writer->lock_folder(folder);
  if (!locked) return err(texts::cat(texts::kCreateDirFailed, locked.error()));
  if (!*locked) return err(std::string(texts::kFolderBusy));

  out_line(texts::cat(texts::kGameDir, folder.string()));
  if (!patch) {
    // Whatever was installed is gone once the folder is there, even if it had vanished already:
    // a half-extracted build must never read as installed. A folder that cannot be made fails
    // the command, which then leaves the record as it was.
    auto forget = [&] { (void)install::mark_installation_uninstalled(game_id); };
    if (auto ready = prepare_game_folder(folder, forget); !ready)
      return err(texts::cat(texts::kCreateDirFailed, ready.error()));
  }

  const std::string filename = archive_file_name(download_url, game_id, platform, patch);
  std::string shown_name = gm.game, shown_version = build.version;
  if (game_name && version) {
    shown_name = *game_name;
    shown_version = *version;
  }
  out_line(texts::using_name(shown_name, shown_version));

  DownloadProgress first{id,       game_id, download_url, filename,  install_dir,
                         platform, std::string(texts::kDownloading), 0, shown_name, shown_version};
  if (auto sent = emit_progress(app, first); !sent)
    err_line(texts::cat(texts::kEmitFailed, sent.error()));

  auto flag = std::make_shared<std::atomic<bool>>(false);
  active_downloads().insert(id, flag);
  DownloadTask task;
  task.app = app;
  task.id = id;
  task.game_id = game_id;
  task.url = download_url;
  task.filename = filename;
  task.install_dir = install_dir;
  task.platform = platform;
  task.selected_version = build.version;
  task.game_name = shown_name;
  task.version = shown_version;
  task.archive_path = folder / filename;
  task.game_folder = folder;
  task.id_token = std::move(token);
  task.cancel = flag;
  task.product = product;
  task.patch = patch;
  task.expected_digest = patch ? plat->second.patch_hash : std::optional(plat->second.hash);
  task.writer = std::move(writer);
  try {
    std::thread(run_download_worker, std::move(task)).detach();
  } catch (const std::system_error& e) {
    // Without a worker nobody else would end this download; the task, writer included, is
    // already gone with the thread that was never made.
    active_downloads().remove(id);
    first.status = texts::cat(texts::kErrorPrefix, e.what());
    first.game_name.clear();
    first.version.clear();
    (void)emit_progress(app, first);
  }
  return id;
}

Status cancel_download(const core::AppHandle& app, const std::string& download_id) {
  out_line(texts::cat(texts::kCancelRequested, download_id));
  if (active_downloads().cancel(download_id)) {
    out_line(texts::cat(texts::kCancelFlagSet, download_id));
  } else {
    out_line(texts::cat(texts::kCancelNotFound, download_id));
    DownloadProgress p;
    p.id = download_id;
    p.status = std::string(texts::kCancelled);
    if (auto sent = emit_progress(app, p); !sent)
      err_line(texts::cat(texts::kEmitCancelFailed, sent.error()));
  }
  active_downloads().remove(download_id);
  return {};
}

}  // namespace quill::download

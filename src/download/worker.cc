/*
 * Carries one download through to its final event on the calling thread. The published digest is
 * parsed first, then the archive is streamed to disk, and each way the stream can end is turned
 * into log lines and a status. A complete archive is compared with the digest and goes on to
 * patching or unpacking, which record the version. All endings meet in finish(), which gives up
 * the writer and the registry entry before it sends, so a caller must return right after finish()
 * or fail().
 */
#include "download/worker.h"

#include <cerrno>
#include <memory>

#include "auth/stored_tokens.h"
#include "download/digest.h"
#include "download/stream.h"
#include "util/base/lines.h"
#include "download/progress.h"
#include "download/texts.h"
#include "download/zip_extract.h"
#include "install/commands.h"
#include "patch/patch_archive.h"
#include "util/base/clock.h"
#include "util/base/files.h"
#include "util/base/text.h"

namespace quill::download {
namespace {

class Worker {
 public:
  explicit Worker(DownloadTask task) : t_(std::move(task)) {}

  void run() {
    // Taken before the token is read and the request made, so the pacing of events includes that
    // wait.
    const auto start = quill::clock().mono_now();
    std::optional<std::string> want;
    // A digest of only white space counts as not published.
    if (t_.expected_digest && !trim_white_space(*t_.expected_digest).empty()) {
      auto parsed = parse_sha256_digest(trim_white_space(*t_.expected_digest));
      // A digest that is present but can't be parsed ends the download before any request, instead
      // of letting it run unchecked.
      if (!parsed) return fail(parsed.error());
      want = std::move(*parsed);
    } else {
      err_line(texts::cat(texts::kNoDigest, t_.url));
    }

    ArtifactRequest req;
    req.url = t_.url;
    req.product = t_.product;
    req.game_id = t_.game_id;
    req.platform = t_.platform;
    req.version = t_.selected_version;
    // A product uses the token that came with the task; other games use the one stored for their
    // id.
    req.token = t_.product ? t_.id_token : auth::read_stored_token(t_.game_id);

    auto got = stream_archive(req, t_.archive_path, t_.cancel, start,
                              [this](double pct) { send(texts::kDownloading, pct, true); });
    using K = StreamEnd::Kind;
    switch (got.kind) {
      case K::RequestFailed:
        // An empty text means the response ended before its head was seen, so there is no reason
        // to log or show.
        if (got.error.empty()) return fail(std::string(texts::kProductDownload));
        err_line(t_.product ? std::string(texts::kProductRequestFailed)
                            : texts::cat(texts::kFailedDownload, got.error));
        return fail(t_.product ? std::string(texts::kProductDownload) : got.error);
      case K::Denied:
        // Calls finish() directly, because fail() would leave the game name and version out of the
        // event.
        return finish(texts::cat(texts::kErrorPrefix,
                                 t_.product ? texts::kNoAccess : texts::kUnauthorized),
                      0, true);
      case K::CreateFailed:
        err_line(texts::cat(texts::kCreateFileFailed, got.error));
        return fail(got.error);
      case K::Cancelled:
        out_line(texts::cat(texts::kDownloadCancelled, t_.id));
        // Gone before the page hears "cancelled", so nothing is left for it to find.
        if (!got.error.empty()) err_line(texts::cat(texts::kRemovePartialFailed, got.error));
        return finish(std::string(texts::kCancelled), 0, true);
      case K::WriteFailed:
        err_line(texts::cat(texts::kWriteError, got.error));
        return fail(got.error);
      case K::ReadFailed:
        err_line(texts::cat(texts::kReadError, got.error));
        return fail(got.error);
      case K::Complete:
        break;
    }
    out_line(texts::download_completed(t_.archive_path.string(), got.bytes));

    // Nothing downloaded is unpacked, patched or recorded before it matches its digest.
    if (want && got.digest != *want) {
      err_line(texts::cat(texts::kDigestFailedLine, t_.archive_path.string()));
      std::error_code ec;
      // An error in deleting is ignored: the mismatch is reported either way.
      std::filesystem::remove(t_.archive_path, ec);
      return fail(std::string(texts::kDigestMismatch));
    }
    if (t_.patch) return apply_patch();
    extract();
  }

 private:
  void apply_patch() {
    const std::string folder = t_.game_folder.string(), archive = t_.archive_path.string();
    out_line(texts::applying_patch(folder, archive));
    auto applied = patch::apply_patch_archive(t_.game_folder, t_.archive_path);
    if (!applied) {
      // The record keeps the version that is really there; the files may be half patched.
      err_line(texts::cat(texts::kPatchError, applied.error()));
      return fail(texts::cat(texts::kPatchFailed, applied.error()));
    }
    out_line(texts::applied_patch(folder, archive));
    // A missing executable is only logged; the patch is in place and the download completes.
    if (!record()) out_line(texts::patch_exe_missing(t_.selected_version));
    finish(std::string(texts::kCompleted), 100, true);
  }

  void extract() {
    send(texts::kExtracting, 0, true);
    out_line(texts::cat(texts::kExtractingTo, t_.game_folder.string()));
    // Events from this callback differ from the one sent above: install_dir is the game's own
    // folder, and game name and version are empty.
    auto extracted = extract_zip_archive(t_.archive_path, t_.game_folder, [this](double pct) {
      DownloadProgress p = base(texts::kExtracting, pct, false);
      p.install_dir = t_.game_folder.string();
      (void)emit_progress(t_.app, p);
    });
    if (!extracted) {
      err_line(texts::cat(texts::kExtractError, extracted.error()));
      return fail(texts::cat(texts::kExtractFailed, extracted.error()));
    }
    out_line(std::string(texts::kExtractDone));
    std::error_code ec;
    // remove() returns false without an error when the file was already gone; ENOENT then supplies
    // the text for the log.
    if (std::filesystem::remove(t_.archive_path, ec) && !ec) {
      out_line(std::string(texts::kZipRemoved));
    } else {
      err_line(texts::cat(texts::kZipRemoveFailed, os_error_text(ec ? ec.value() : ENOENT)));
    }
    out_line(texts::cat(texts::kUpdatingInfo, t_.selected_version));
    if (!record()) out_line(texts::full_exe_missing(t_.selected_version));
    finish(std::string(texts::kCompleted), 100, true);
  }

  // The selected build's version is what is now on disk, whatever the events were labelled.
  bool record() {
    auto found = install::find_build_executable(t_.app, t_.game_id, t_.selected_version,
                                                t_.platform, t_.install_dir);
    // A failed lookup and one that found nothing both give false, so callers print the same line
    // for either.
    return found && *found;
  }

  DownloadProgress base(std::string_view status, double pct, bool filled) const {
    // Filled by position, so the order must follow DownloadProgress. The last two, game name and
    // version, stay empty unless `filled` is set.
    DownloadProgress p{t_.id,       t_.game_id, t_.url,        t_.filename, t_.install_dir,
                       t_.platform, std::string(status), pct, {},         {}};
    if (filled) {
      p.game_name = t_.game_name;
      p.version = t_.version;
    }
    return p;
  }

  void send(std::string_view status, double pct, bool filled) {
    (void)emit_progress(t_.app, base(status, pct, filled));
  }

  void finish(const std::string& status, double pct, bool filled) {
    // Free again before anyone hears that the download ended, so a new one may start at once.
    if (t_.writer) t_.writer->release();
    active_downloads().remove(t_.id);
    send(status, pct, filled);
  }

  // fail("disk full") sends the status "error: disk full" at 0, without game name and version.
  void fail(const std::string& message) {
    finish(texts::cat(texts::kErrorPrefix, message), 0, false);
  }

  DownloadTask t_;
};

}  // namespace

// The temporary Worker owns the task until run() returns, so callbacks that capture `this` stay
// valid throughout.
void run_download_worker(DownloadTask task) { Worker(std::move(task)).run(); }

}  // namespace quill::download

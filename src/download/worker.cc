#include "download/worker.h"

#include <cerrno>
#include <memory>

#include "auth/stored_tokens.h"
#include "download/archive_stream.h"
#include "download/digest.h"
#include "download/fetch.h"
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
    const auto start = quill::clock().mono_now();
    std::optional<std::string> want;
    if (t_.expected_digest && !trim_white_space(*t_.expected_digest).empty()) {
      auto parsed = parse_sha256_digest(trim_white_space(*t_.expected_digest));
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
    req.token = t_.product ? t_.id_token : auth::read_stored_token(t_.game_id);

    bool denied = false;
    std::optional<std::string> create_error;
    std::unique_ptr<ArchiveStream> file;
    auto on_head = [&](int status, const http::Headers&, std::optional<std::uint64_t> length) {
      if (status == 401 || status == 403) {
        denied = true;
        return false;
      }
      std::optional<std::uint64_t> total;
      if (length && *length > 0) total = length;
      file = std::make_unique<ArchiveStream>(
          t_.archive_path, t_.cancel, total, ProgressGate(start),
          [this](double pct) { send(texts::kDownloading, pct, true); });
      if (auto made = file->create(); !made) {
        create_error = made.error();
        return false;
      }
      return true;
    };
    auto on_chunk = [&](std::string_view bytes) { return file->write(bytes); };

    auto fetched = fetch_artifact(req, on_head, on_chunk);
    if (!fetched) {
      err_line(t_.product ? std::string(texts::kProductRequestFailed)
                          : texts::cat(texts::kFailedDownload, fetched.error()));
      return fail(t_.product ? std::string(texts::kProductDownload) : fetched.error());
    }
    if (denied) {
      return finish(texts::cat(texts::kErrorPrefix,
                               t_.product ? texts::kNoAccess : texts::kUnauthorized),
                    0, true);
    }
    if (create_error) {
      err_line(texts::cat(texts::kCreateFileFailed, *create_error));
      return fail(*create_error);
    }
    if (!file) return fail(std::string(texts::kProductDownload));

    if (file->state() == ArchiveStream::State::Cancelled) return cancelled(*file);
    if (file->state() == ArchiveStream::State::WriteFailed) {
      err_line(texts::cat(texts::kWriteError, file->write_error()));
      (void)file->close();
      return fail(file->write_error());
    }
    if (fetched->end != ArtifactOutcome::End::Complete) {
      err_line(texts::cat(texts::kReadError, fetched->error));
      (void)file->close();
      return fail(fetched->error);
    }
    // The read that found the end of the body comes after one more look at the flag.
    if (file->cancel_requested()) return cancelled(*file);
    if (auto closed = file->close(); !closed) {
      err_line(texts::cat(texts::kWriteError, closed.error()));
      return fail(closed.error());
    }
    out_line(texts::download_completed(t_.archive_path.string(), file->count()));

    // Nothing downloaded is unpacked, patched or recorded before it matches its digest.
    if (want && file->digest() != *want) {
      err_line(texts::cat(texts::kDigestFailedLine, t_.archive_path.string()));
      std::error_code ec;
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
    if (!record()) out_line(texts::patch_exe_missing(t_.selected_version));
    finish(std::string(texts::kCompleted), 100, true);
  }

  void extract() {
    send(texts::kExtracting, 0, true);
    out_line(texts::cat(texts::kExtractingTo, t_.game_folder.string()));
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
    return found && *found;
  }

  void cancelled(ArchiveStream& file) {
    out_line(texts::cat(texts::kDownloadCancelled, t_.id));
    // Gone before the page hears "cancelled", so nothing is left for it to find.
    if (auto gone = file.discard(); !gone)
      err_line(texts::cat(texts::kRemovePartialFailed, gone.error()));
    finish(std::string(texts::kCancelled), 0, true);
  }

  DownloadProgress base(std::string_view status, double pct, bool filled) const {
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
    active_downloads().remove(t_.id);
    send(status, pct, filled);
  }

  void fail(const std::string& message) {
    finish(texts::cat(texts::kErrorPrefix, message), 0, false);
  }

  DownloadTask t_;
};

}  // namespace

void run_download_worker(DownloadTask task) { Worker(std::move(task)).run(); }

}  // namespace quill::download

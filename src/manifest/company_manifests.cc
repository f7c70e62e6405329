/*
 * Keeps a company manifest available from start-up on. Initialisation puts a file in place, and a
 * read takes the URL from that file, fetches the remote text and saves it over the file. If the
 * fetch fails, the local text is used. The persistent cache and the compiled-in text come into
 * play when the local file is missing or cannot be read.
 */
#include "manifest/company_manifests.h"

#include "manifest/company_lookup.h"
#include "manifest/dirs.h"
#include "util/base/lines.h"
#include "manifest/remote.h"
#include "manifest/save.h"
#include "manifest/texts.h"
#include "security/builtin_manifest.h"
#include "util/base/files.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::manifest {
namespace {

// The same file name is used in the manifests, source and persistent-cache directories.
constexpr const char* kCompanyFile = "company_manifest.json";

}  // namespace

// A directory that cannot be created is an error. Failing to copy or write the company manifest is
// only logged, since read_company_manifest has further sources to fall back on.
Status init_manifests(const core::AppHandle&) {
  err_line(texts::kInitializing);
  fs::path d = embedded_manifests_dir();
  fs::path g = d / "game-manifests";
  if (!path_exists(d)) {
    err_line(texts::fill(texts::kCreatingManifestsDir, quoted_path(d)));
    if (Status st = create_dirs(d); !st) return err(texts::fill(texts::kManifestsDirFailed, st.error()));
  }
  if (!path_exists(g)) {
    err_line(texts::fill(texts::kCreatingGameDir, quoted_path(g)));
    if (Status st = create_dirs(g); !st) return err(texts::fill(texts::kGameDirFailed, st.error()));
  }
  err_line(texts::kStructureReady);

  fs::path local = d / kCompanyFile;
  // Presence alone counts here: an existing file is left as it is, whatever it contains.
  if (!path_exists(local)) {
    err_line(texts::fill(texts::kCompanyNotFoundAt, quoted_path(local)));
    // Without a client directory this is the manifests directory itself, so the source is the very
    // file just found missing and the compiled-in text gets written.
    fs::path source = source_manifests_dir() / kCompanyFile;
    if (path_exists(source)) {
      err_line(texts::fill(texts::kCopyingFromSource, quoted_path(source)));
      auto bytes = read_file(source);
      // A read error is carried into the same status as a write error, so the next line reports
      // either.
      Status st = bytes ? write_file_atomic(local, *bytes) : Status(err(bytes.error()));
      err_line(st ? std::string(texts::kCopiedFromSource) : texts::fill(texts::kCopyCompanyFailed, st.error()));
    } else {
      err_line(texts::fill(texts::kSourceMissing, quoted_path(source)));
      err_line(texts::kCreatingFallback);
      Status st = write_file_atomic(local, security::BUILTIN_COMPANY_MANIFEST);
      err_line(st ? std::string(texts::kFallbackCreated) : texts::fill(texts::kFallbackFailed, st.error()));
    }
  }
  err_line(texts::kInitComplete);
  return {};
}

std::string read_company_manifest(const core::AppHandle&) {
  err_line(texts::kReadingCompany);
  fs::path local = embedded_manifests_dir() / kCompanyFile;
  if (path_exists(local)) {
    auto text = read_text_file(local);
    if (!text) {
      err_line(texts::fill(texts::kLocalReadFailed, text.error()));
    } else {
      // A parse error, an absent URL and a failed fetch each log a line and then end at the local
      // text below, which is returned as it was read.
      auto found = company_manifest_url(*text);
      if (!found) {
        err_line(texts::fill(texts::kLocalParseFailed, found.error()));
      } else if (!*found) {
        err_line(texts::kNoManifestUrl);
      } else {
        const std::string& url = **found;
        err_line(texts::fill(texts::kFoundCompanyUrl, url));
        // This can be answered from the in-memory cache, in which case no request is made and the
        // same text is saved once more.
        auto remote = fetch_remote_company_manifest(url);
        if (remote) {
          err_line(texts::fill(texts::kFetchedCompany, remote->size()));
          // A failed save is only logged, because the fetched text is returned regardless. After a
          // successful one, the next read takes its URL from the new text.
          Status saved = save_manifest(local, *remote);
          err_line(saved ? std::string(texts::kSavedCompany) : texts::fill(texts::kSaveCompanyFailed, saved.error()));
          return std::move(remote).value();
        }
        err_line(texts::fill(texts::kFetchCompanyWarning, remote.error()));
      }
      err_line(texts::fill(texts::kUsingLocal, text->size()));
      return std::move(text).value();
    }
  }

  // Reached when the local file is missing or unreadable. The cached text is returned as it is,
  // without following any manifestUrl inside it.
  fs::path cache = persistent_cache_dir() / kCompanyFile;
  if (path_exists(cache)) {
    err_line(texts::fill(texts::kTryingCompanyCache, quoted_path(cache)));
    auto text = read_text_file(cache);
    if (text) {
      err_line(texts::fill(texts::kReadCompanyCache, text->size()));
      return std::move(text).value();
    }
    err_line(texts::fill(texts::kCompanyCacheFailed, text.error()));
  }

  err_line(texts::kHardcoded);
  // Written to the persistent cache, not to the manifests directory, so the next read that gets
  // this far finds a file there.
  if (Status st = write_file_atomic(cache, security::BUILTIN_COMPANY_MANIFEST); !st)
    err_line(texts::fill(texts::kHardcodedSaveFailed, st.error()));
  return std::string(security::BUILTIN_COMPANY_MANIFEST);
}

Status write_company_manifest(const core::AppHandle&, const std::string& content) {
  fs::path local = embedded_manifests_dir() / kCompanyFile;
  // The directory may not exist yet if nothing has been initialised, so it is created before the
  // write.
  if (!path_exists(local.parent_path())) {
    if (Status st = create_dirs(local.parent_path()); !st)
      return err(texts::fill(texts::kCreateManifestDirFailed, st.error()));
  }
  err_line(texts::fill(texts::kWritingCompany, quoted_path(local)));
  if (Status st = write_file_atomic(local, content); !st)
    return err(texts::fill(texts::kWriteManifestFailed, st.error()));
  return {};
}

}  // namespace quill::manifest

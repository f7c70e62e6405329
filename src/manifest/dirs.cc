/*
 * Works out where the manifests and their persistent cache live. The manifests sit beside the
 * executable unless the user may not write there, and then move to the launcher's folder in the
 * user's data home. The place is not remembered, so each call checks the permissions again. The
 * one shared state is the executable directory override, guarded by a mutex.
 */
#include "manifest/dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "manifest/texts.h"
#include "util/base/files.h"
#include "util/base/lines.h"
#include "util/base/platform.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::manifest {
namespace {

std::mutex g_exe_mu;
std::optional<fs::path> g_exe_dir_override;

// The launcher's own folder under the user's data home, beside the persistent cache.
std::optional<fs::path> user_launcher_dir() {
  auto base = platform::data_home();
  if (!base) return std::nullopt;
  return *base / "Kavrowerk" / "GameLauncher";
}

// A package manager's folder (/usr/bin) is the system's: a player may not create anything there.
bool refused_to_user(const fs::path& dir) {
  // Creating an entry in a directory takes both write and search permission. AT_EACCESS asks for
  // the effective user, whose rights file creation goes by.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return false;
  // Only a refusal counts: a folder that does not exist gives ENOENT, hence false, and the place
  // beside the executable is kept.
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

struct ManifestsPlace {
  fs::path dir;
  bool beside_executable;
};

ManifestsPlace manifests_place() {
  fs::path exe_dir = executable_dir();
  if (refused_to_user(exe_dir)) {
    // Without a data home there is nowhere else to go, so the place beside the executable is
    // returned even though it was refused.
    if (auto user = user_launcher_dir()) return {*user / "manifests", false};
  }
  return {exe_dir / "manifests", true};
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  // The error_code form does not throw; a path that cannot be examined counts as absent.
  return fs::exists(p, ec);
}

}  // namespace

namespace testing {
void set_executable_dir(std::optional<fs::path> dir) {
  std::lock_guard lock(g_exe_mu);
  g_exe_dir_override = std::move(dir);
}
}  // namespace testing

fs::path executable_dir() {
  {
    std::lock_guard lock(g_exe_mu);
    if (g_exe_dir_override) return *g_exe_dir_override;
  }
  auto exe = platform::executable_path();
  // The manifest paths build on this directory, so their callers can see this FatalError too.
  if (!exe) throw FatalError(texts::kNoExecutablePath);
  if (!exe->has_parent_path() || exe->parent_path() == *exe) throw FatalError(texts::kNoExecutableDir);
  return exe->parent_path();
}

fs::path embedded_manifests_dir() { return manifests_place().dir; }

std::optional<std::string> manifests_place_line() {
  ManifestsPlace place = manifests_place();
  if (place.beside_executable) return std::nullopt;
  return texts::manifests_for_this_user(quoted_path(place.dir), quoted_path(executable_dir()));
}

fs::path source_manifests_dir() {
  const char* raw = std::getenv(kClientManifestDirVar);
  // A value that is not valid UTF-8 is treated like an unset variable, without a log line.
  if (raw && is_valid_utf8(raw)) {
    fs::path p(raw);
    if (path_exists(p)) {
      err_line(texts::using_client_dir(kClientManifestDirVar, quoted_path(p)));
      return p;
    }
    err_line(texts::client_dir_missing(kClientManifestDirVar, quoted_path(p)));
  }
  fs::path embedded = embedded_manifests_dir();
  err_line(texts::using_production_dir(quoted_path(embedded)));
  return embedded;
}

fs::path persistent_cache_dir() {
  auto base = user_launcher_dir();
  // Without a data home, the cache and the manifests share one directory.
  if (!base) return embedded_manifests_dir();
  fs::path dir = *base / "manifest-cache";
  if (!path_exists(dir)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // An error is logged only if the directory is still not there, which lets one created by
    // another process meanwhile pass. The path is returned either way, and later file operations
    // report their own failures.
    if (ec && !fs::is_directory(dir)) err_line(texts::cache_dir_failed(os_error_text(ec.value())));
  }
  return dir;
}

std::string get_manifests_dir(const core::AppHandle&) {
  return to_valid_utf8(embedded_manifests_dir().string());
}

// The saved manifests go with the folder. The persistent cache lies outside it and stays, except
// without a data home, where both are the same directory.
void clean_bundle_for_update() {
  fs::path dir = embedded_manifests_dir();
  if (!path_exists(dir)) return;
  err_line(texts::removing_before_update(quoted_path(dir)));
  std::error_code ec;
  fs::remove_all(dir, ec);  // a partial removal is fine: the next start recreates the folder
}

}  // namespace quill::manifest

/*
 * Supplies manifest texts from a replacement source when one is set, otherwise from the manifest
 * subsystem. Both readers copy the function under g_mu and call it after releasing the lock, so a
 * slow source holds up nobody and may itself call back in here.
 */
#include "install/manifest_access.h"

#include <mutex>

#include "manifest/company_manifests.h"
#include "manifest/game_manifests.h"

namespace quill::install {
namespace {

std::mutex g_mu;
// An empty function means no replacement is set, which is also the starting state.
testing::GameManifestSource g_game;
testing::CompanyManifestSource g_company;

}  // namespace

namespace testing {
void set_manifest_sources(GameManifestSource game, CompanyManifestSource company) {
  std::lock_guard lock(g_mu);
  g_game = std::move(game);
  g_company = std::move(company);
}
}  // namespace testing

Result<std::string> game_manifest_text(const core::AppHandle& app, const std::string& game_id,
                                       const std::string& language) {
  testing::GameManifestSource source;
  {
    std::lock_guard lock(g_mu);
    source = g_game;
  }
  if (source) return source(game_id, language);
  return manifest::read_game_manifest(app, game_id, language);
}

std::string company_manifest_text(const core::AppHandle& app) {
  testing::CompanyManifestSource source;
  {
    std::lock_guard lock(g_mu);
    source = g_company;
  }
  if (source) return source();
  return manifest::read_company_manifest(app);
}

}  // namespace quill::install

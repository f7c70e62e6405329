/*
 * Makes the choices behind a download from its arguments alone: builds are sorted, one is picked
 * by index, and the facts about it and its predecessor decide between patch and full archive.
 */
#include "download/plan.h"

#include <algorithm>

#include "download/texts.h"
#include "util/base/text.h"

namespace quill::download {

std::vector<const manifest::Build*> builds_newest_first(const manifest::GameManifest& m) {
  // The pointers refer into m.builds, so the manifest must outlive the list and its builds must
  // not be moved.
  std::vector<const manifest::Build*> out;
  for (const auto& b : m.builds) out.push_back(&b);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto* a, const auto* b) { return a->released > b->released; });
  return out;
}

Result<std::size_t> select_build(const std::vector<const manifest::Build*>& ordered,
                                 const std::optional<std::string>& version) {
  if (ordered.empty())
    return err(std::string(version ? texts::kVersionNotFound : texts::kNoBuilds));
  if (!version) return std::size_t{0};
  // If a version occurs twice, the newer build wins because the list is sorted.
  for (std::size_t i = 0; i < ordered.size(); ++i)
    if (ordered[i]->version == *version) return i;
  return err(std::string(texts::kVersionNotFound));
}

bool takes_patch(const PatchFacts& f) {
  if (!f.platform || !f.platform->patch_url || f.platform->patch_url->empty()) return false;
  if (!f.platform->patch_hash || trim_white_space(*f.platform->patch_hash).empty()) return false;
  if (!f.installed_version || !f.previous || !f.folder_exists) return false;
  // Installed 1.1, previous 1.1 and selected 1.2 takes the patch; installed 1.0 does not. The
  // second test matters when two neighbouring builds share a version: nothing would then need
  // patching.
  return *f.installed_version == f.previous->version && *f.installed_version != f.selected_version;
}

std::string archive_file_name(const std::string& url, const std::string& game_id,
                              const std::string& platform, bool patch) {
  auto slash = url.rfind('/');
  std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
  if (patch) return last;
  std::string lower = last;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  // "a/Game.ZIP" keeps "Game.ZIP", while "a/get?id=5" falls back to the built name.
  if (lower.ends_with(".zip")) return last;
  return game_id + "-" + platform + ".zip";
}

}  // namespace quill::download

#pragma once
// Game manifests: the builds of one game in one language. The strict view is what a download
// needs; the lenient view keeps only versions, release texts and platform names, so a manifest
// with odd platform entries or dates still tells which version is the latest.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/base/result.h"
#include "util/json/record.h"

namespace quill::manifest {

struct Platform {
  std::string method;  // carried, not interpreted
  std::string full_url;
  std::string executable;  // relative to the game's folder
  std::string hash;        // carried, not verified here
  std::optional<std::string> patch_url;
  std::optional<std::string> patch_hash;

  static constexpr auto json_record() {
    using json::field;
    return json::record("Platform", field("method", &Platform::method),
                        field("fullUrl", &Platform::full_url),
                        field("executable", &Platform::executable),
                        field("hash", &Platform::hash), field("patchUrl", &Platform::patch_url),
                        field("patchHash", &Platform::patch_hash));
  }
};

struct Build {
  std::string version;
  std::chrono::system_clock::time_point released;  // UTC instant
  std::string release_notes_url;
  std::map<std::string, Platform> platforms;  // found by name; a repeated name keeps the last
};

struct GameManifest {
  std::string game;
  std::vector<Build> builds;  // file order
};

struct GameManifestBuildData {
  std::string version;
  std::optional<std::string> released;  // as written; not interpreted here
  std::map<std::string, nlohmann::json> platforms;  // only the names matter

  static constexpr auto json_record() {
    using json::field;
    return json::record("GameManifestBuildData", field("version", &GameManifestBuildData::version),
                        field("released", &GameManifestBuildData::released),
                        field("platforms", &GameManifestBuildData::platforms));
  }
};

struct GameManifestVersionData {
  std::vector<GameManifestBuildData> builds;  // file order

  static constexpr auto json_record() {
    using json::field;
    return json::record("GameManifestVersionData",
                        field("builds", &GameManifestVersionData::builds));
  }
};

// Both take the whole document; only whitespace may follow the root value.
Result<GameManifest> deserialize_game_manifest(std::string_view text);
Result<GameManifestVersionData> deserialize_game_manifest_version_data(std::string_view text);

}  // namespace quill::manifest

/*
 * Reads game manifest text into a strict or a lenient view. The strict path goes through private
 * text records that keep each date as a string, then converts the dates and moves everything else
 * into the public types. The lenient path is a single json::read.
 */
#include "manifest/records/game_manifest.h"

#include <utility>

#include "util/base/time.h"
#include "util/json/describe.h"
#include "util/json/read.h"

namespace quill::manifest {
namespace {

// The document as written; `released` is turned into an instant once the whole text has read.
struct BuildText {
  std::string version;
  std::string released;
  std::string release_notes_url;
  // Platform needs no text twin, as none of its fields are converted.
  std::map<std::string, Platform> platforms;

  static constexpr auto json_record() {
    using json::field;
    return json::record("Build", field("version", &BuildText::version),
                        field("released", &BuildText::released),
                        field("releaseNotesUrl", &BuildText::release_notes_url),
                        field("platforms", &BuildText::platforms));
  }
};

struct GameManifestText {
  std::string game;
  std::vector<BuildText> builds;

  static constexpr auto json_record() {
    using json::field;
    return json::record("GameManifest", field("game", &GameManifestText::game),
                        field("builds", &GameManifestText::builds));
  }
};

}  // namespace

Result<GameManifest> deserialize_game_manifest(std::string_view text) {
  auto doc = json::read<GameManifestText>(text);
  if (!doc) return err(doc.error());
  GameManifest out;
  out.game = std::move(doc->game);
  out.builds.reserve(doc->builds.size());
  for (auto& b : doc->builds) {
    // One unreadable date rejects the whole manifest, not just its build. Dates are checked after
    // the full read, so a JSON error anywhere is reported first.
    auto released = parse_rfc3339(b.released);
    if (!released) {
      return err(json::invalid_value("string " + json::debug_quoted(b.released),
                                     "an RFC 3339 date and time"));
    }
    out.builds.push_back(Build{std::move(b.version), *released, std::move(b.release_notes_url),
                               std::move(b.platforms)});
  }
  return out;
}

// No date is parsed here, so a manifest refused above for its date alone can still give its
// versions.
Result<GameManifestVersionData> deserialize_game_manifest_version_data(std::string_view text) {
  return json::read<GameManifestVersionData>(text);
}

}  // namespace quill::manifest

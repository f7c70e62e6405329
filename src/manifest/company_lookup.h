#pragma once
// What the manifest commands look up in a company manifest text, worked out once per text.
// Every game manifest read asks the company manifest for one URL; a firm's manifest of a
// thousand games is a parse of a third of a megabyte each time. The answers depend on the
// text alone, so each is kept beside the exact text it came from: a file that was written,
// synced or fetched anew holds another text and is worked out again.
#include <optional>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::manifest {

// The top-level `manifestUrl` of a company manifest: the reader's message when the text is not
// JSON; nothing when the key is absent or not a string; else the URL as written.
Result<std::optional<std::string>> company_manifest_url(std::string_view text);

// The game's manifest URL template: extract_game_manifest_urls' error, nothing when the map has
// no entry for the game, else the template.
Result<std::optional<std::string>> game_manifest_url(std::string_view company_manifest,
                                                     const std::string& game_id);

}  // namespace quill::manifest

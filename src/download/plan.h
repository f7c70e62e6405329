#pragma once
// The deciding steps of download_game that need no network or disk: build order, selection,
// patch or full download, and the archive's file name.
#include <optional>
#include <string>
#include <vector>

#include "manifest/records/game_manifest.h"

namespace quill::download {

// Newest first by `released`; builds released at the same instant keep manifest order.
std::vector<const manifest::Build*> builds_newest_first(const manifest::GameManifest& m);

// The first build of `ordered` with exactly that version, or the first build when none is
// asked for; the error is the player's text.
Result<std::size_t> select_build(const std::vector<const manifest::Build*>& ordered,
                                 const std::optional<std::string>& version);

struct PatchFacts {
  const manifest::Platform* platform = nullptr;  // of the selected build
  std::string selected_version;
  const manifest::Build* previous = nullptr;      // the next older build
  std::optional<std::string> installed_version;   // the record's, when there is a record
  bool folder_exists = false;
};

// A patch only when it leads from exactly the installed version to the selected one, and it
// publishes a digest; anything else is a full download.
bool takes_patch(const PatchFacts& f);

// The part of the URL after its last '/'; a full build whose part does not end in ".zip"
// (any case) is named "<game id>-<platform>.zip" instead.
std::string archive_file_name(const std::string& url, const std::string& game_id,
                              const std::string& platform, bool patch);

}  // namespace quill::download

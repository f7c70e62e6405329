#pragma once
// Bodies of the download commands, each bearing its command's name.
#include <optional>
#include <string>

#include "core/app.h"
#include "util/base/result.h"

namespace quill::download {

// Decides the build, checks a product's URL and entitlement, prepares the game folder, sends
// the first "downloading" event and starts the worker; answers the download id at once.
Result<std::string> download_game(const core::AppHandle& app, const std::string& game_id,
                                  const std::string& url, const std::string& install_dir,
                                  const std::string& platform,
                                  const std::optional<std::string>& version,
                                  const std::optional<std::string>& game_name);

// Never fails. A running download sees its flag before its next read; an id that is not
// running gets a bare "cancelled" event here.
Status cancel_download(const core::AppHandle& app, const std::string& download_id);

}  // namespace quill::download

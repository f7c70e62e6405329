#pragma once
// Answers one request of the app:// scheme from the embedded asset table.
#include <webkit2/webkit2.h>

#include "shell/assets.h"

namespace quill::shell {

// `entry` null: the request fails as not found.
void answer_asset_request(WebKitURISchemeRequest* request, const AssetEntry* entry);

}  // namespace quill::shell

#pragma once
// The window's thread, and what goes back to the page on it: answers to app:// requests and to
// the bridge's script messages.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "core/answer.h"
#include "shell/assets.h"

namespace quill::shell {

// Runs fn on the window's thread: at once when already there, else queued on the main context.
void run_on_main(std::function<void()> fn);

// Answers `request` with `body`, its status and content type.
void answer_request(WebKitURISchemeRequest* request, std::string body, int status, const char* type);
// `entry` null: the request fails as not found.
void answer_asset_request(WebKitURISchemeRequest* request, const AssetEntry* entry);

// On the window's thread: settles the page's promise with `a`, then drops the reply and the
// context the caller held for it.
void finish_script_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, const core::Answer& a);

}  // namespace quill::shell

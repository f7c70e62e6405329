#pragma once
// Bridge calls that arrive as app:// POST requests: the call in a header (kBodyCallHeader,
// percent-encoded JSON) and one long text argument as the request's body (see
// Bridge::handle_body_message). The body is read off the window's thread's busy path, a buffer
// at a time, and the request is answered like a script message.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/bridge.h"
#include "shell/context.h"

namespace quill::shell {

// A piece of a document is a couple of megabytes; nothing the page sends this way is larger.
inline constexpr std::size_t kMaxBodyCall = 64u << 20;

// Marks a view whose page's process has ended: a call of that page whose body was still being
// read when it ended is then not run (the page that sent it knows nothing of what it did).
void mark_page_ended(WebKitWebView* view);

// Takes `request` when it is such a call: its body, the URI its view shows and the reply that
// answers it (once, from any thread) then go to `take`. False for every other request.
bool take_body_call(WebKitURISchemeRequest* request,
                    std::function<void(std::string body, std::string page_uri, Reply reply)> take);

}  // namespace quill::shell

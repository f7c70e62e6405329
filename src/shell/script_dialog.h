#pragma once
// The page's alert and confirm as the launcher's own dialogs: titled like its window, kept on top
// of it, with the page's text and the player's answer passed through unchanged.
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quill::shell {

// Prompts and leave-page questions keep WebKit's own. In test builds under automation each
// dialog is also noted for the test (dialog_answers.h).
void show_script_dialogs_as_own(WebKitWebView* view, GtkWindow* parent, std::string title,
                                bool automation);

}  // namespace quill::shell

#include "shell/script_dialog.h"

#ifdef QUILL_AUTOMATION
#include "shell/dialog_answers.h"
#endif

namespace quill::shell {
namespace {

constexpr const char* kKey = "quill-script-dialog";

struct Owner {
  GtkWindow* parent;
  std::string title;
  bool automation;
};

// Whatever ends the dialog (an answer, or the window going away with it) gives the page its
// answer: a confirm that was not accepted reads as cancelled.
void finish(gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

void on_response(GtkDialog* d, gint response, gpointer) {
  // Taken off the widget: the page hears the answer now, not when the widget is finalized, and
  // only once the dialog is gone.
  auto* dialog = static_cast<WebKitScriptDialog*>(g_object_steal_data(G_OBJECT(d), kKey));
  gtk_widget_destroy(GTK_WIDGET(d));
  if (!dialog) return;
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  finish(dialog);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto* owner = static_cast<const Owner*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  const char* message = webkit_script_dialog_get_message(dialog);
#ifdef QUILL_AUTOMATION
  if (owner->automation) testing::note_script_dialog(confirm ? "confirm" : "alert", owner->title, message);
#endif
  GtkWidget* d = gtk_message_dialog_new(
      owner->parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message);
  gtk_window_set_title(GTK_WINDOW(d), owner->title.c_str());
  // Enter accepts and Escape cancels, as in a browser's own dialog.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // Answered from the dialog's response, so the window's loop runs on while the page waits.
  g_object_set_data_full(G_OBJECT(d), kKey, webkit_script_dialog_ref(dialog), finish);
  g_signal_connect(d, "response", G_CALLBACK(on_response), nullptr);
  gtk_window_present(GTK_WINDOW(d));
  return TRUE;
}

}  // namespace

void show_script_dialogs_as_own(WebKitWebView* view, GtkWindow* parent, std::string title,
                                bool automation) {
  auto* owner = new Owner{parent, std::move(title), automation};
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), owner,
                        [](gpointer p, GClosure*) { delete static_cast<Owner*>(p); },
                        GConnectFlags(0));
}

}  // namespace quill::shell

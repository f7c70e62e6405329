#include "shell/instance.h"

#include <clocale>

#include "shell/gtk_shell.h"
#include "shell/web_view.h"

namespace quill::shell {
namespace {

GtkApplication* g_app = nullptr;  // this process owns the id; nothing when it runs on its own
GtkWindow* g_window = nullptr;

void on_activate(GApplication*, gpointer) {
  // A start that came before the window exists finds it opening anyway.
  if (g_window) gtk_window_present(g_window);
}

}  // namespace

bool hand_over_to_running_instance(const std::string& app_id, bool automation) {
  // The bus brings a thread of its own: the web process's environment is set before it.
  prepare_web_processes();
  // WebDriver starts a window per session, several at once.
  if (automation) return false;
  // Without a display the start fails as before, with its own start-up lines.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  std::setlocale(LC_CTYPE, "C.UTF-8");  // gtk_init takes the locale from the environment
  if (!g_application_id_is_valid(app_id.c_str())) return false;

  GtkApplication* app = gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GApplication* gapp = G_APPLICATION(app);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // Without a session bus GLib registers the application locally: this process runs alone.
  GError* error = nullptr;
  if (!g_application_register(gapp, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(app);
    return false;
  }
  if (!g_application_get_is_remote(gapp)) {
    g_app = app;
    return false;
  }
  // The running launcher gets the request with this start's startup id, so it may take focus.
  g_application_activate(gapp);
  if (GDBusConnection* bus = g_application_get_dbus_connection(gapp))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

void attach_instance_window(GtkWindow* window) {
  g_window = window;
  if (g_app) gtk_window_set_application(window, g_app);
}

void leave_instance() {
  if (!g_app) return;
  GApplication* gapp = G_APPLICATION(g_app);
  GDBusConnection* bus = g_application_get_dbus_connection(gapp);
  const char* id = g_application_get_application_id(gapp);
  if (!bus || !id) return;
  // Synchronous, so the name is free before the new process asks for it.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace quill::shell

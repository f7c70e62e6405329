// The memory benchmark's anchor: a plain GTK window with a WebKitGTK view left at the engine's
// defaults (default context, cache model, settings and painting), showing the launcher's own
// page. To show the same screens it has what the page needs to run at all: the app:// origin
// served from the same asset table, the bridge with the same commands and plugins, and
// WebDriver automation so the benchmark can drive it like the launcher. Nothing else.
// Usage: quill-bare-window --automation [--test-seam FILE]
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "app/config.h"
#include "app/system_opener.h"
#include "app/test_seam.h"
#include "shell/page_io.h"
#include "shell/bridge.h"
#include "shell/plugins.h"
#include "shell/updater_plugin.h"
#include "util/base/random.h"

namespace {

using namespace quill;

// Null until main creates the view near its end. The callbacks that read it run from the GTK main
// loop, which starts later still.
WebKitWebView* g_view = nullptr;
std::unique_ptr<shell::Bridge> g_bridge;

// The bridge's way out to the window. Running script and exiting work for real; the other requests
// get an immediate refusal or do nothing, so the page is not left waiting.
class Host : public shell::Host {
 public:
  void eval_script(std::string script) override {
    // The closure owns the script, so the text is still there if the work runs after this call has
    // returned. Length -1 makes WebKit read up to the terminating NUL.
    shell::run_on_main([script = std::move(script)] {
      webkit_web_view_evaluate_javascript(g_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }
  void open_dialog(const shell::DialogOptions&,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    // Answers at once with no selection, without showing a dialog, so the caller's callback still
    // runs.
    done(std::nullopt);
  }
  // Ends the process without static destructors or exit handlers, and without flushing stdio
  // buffers.
  void exit_process(int code) override { _exit(code); }
  Status restart_process() override { return err("not in the benchmark's window"); }
  void start_window_drag() override {}
  Status open_side_page(std::string) override { return err("not in the benchmark's window"); }
  void close_side_page() override {}
};

// Passes events from the commands on to the page. It uses the global bridge, which main creates
// before it hands this sink over in set_app.
class Events : public core::EventSink {
 public:
  Status emit(std::string_view event, std::string payload) override {
    return g_bridge->emit(event, std::move(payload));
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  // The answer may come after this handler has returned, and the closure below holds bare
  // pointers. The references taken here on the reply and its script context keep both alive until
  // then.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // A once_flag can be neither copied nor moved, so copies of the answer callback share this one.
  // The first answer is delivered; a later one is dropped instead of touching a reply that is
  // already finished.
  auto done = std::make_shared<std::once_flag>();
  shell::Reply answer = [reply, js, done](core::Answer a) {
    std::call_once(*done, [&] {
      shell::run_on_main([reply, js, a = std::move(a)] { shell::finish_script_reply(reply, js, a); });
    });
  };
  char* text = jsc_value_to_string(value);
  // The address comes from the view and not from the message, so a page can't state a different
  // one in its text.
  const char* uri = webkit_web_view_get_uri(g_view);
  g_bridge->handle_message(text ? text : "", "main", uri ? uri : "", std::move(answer));
  g_free(text);
  // TRUE tells WebKit that the reply is taken care of here, even if it is sent later.
  return TRUE;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  // A missing path is looked up as "/". The data pointer is the asset index that main registers
  // along with the scheme.
  const char* path = webkit_uri_scheme_request_get_path(request);
  shell::answer_asset_request(
      request, shell::resolve_asset(*static_cast<shell::AssetIndex*>(data), path ? path : "/"));
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  auto automation = app::apply_test_arguments(std::vector<std::string>(argv + 1, argv + argc));
  // Bad arguments end with status 2 and a failed set-up with 1, both before GTK is started.
  if (!automation) {
    std::fprintf(stderr, "%s\n", automation.error().c_str());
    return 2;
  }
  auto context = app::build_app_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  gtk_init(nullptr, nullptr);
  // gtk_init sets the locale from the environment, which undoes the call at the top of main, so it
  // is set again.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  shell::ShellContext& sc = context->shell;
  // Static, because the scheme handler keeps a bare pointer to the index and the bridge is built
  // on the host. Both stay valid until the process ends.
  static shell::AssetIndex index(sc.assets);
  static Host host;

  // The same random token goes into the injected script and into the bridge's options, so the two
  // ends hold one value. The list of plugin scripts starts empty and is filled in the loop below.
  shell::BridgeScriptOptions script{random_hex(32), {}};
  g_bridge = std::make_unique<shell::Bridge>(
      host, shell::BridgeOptions{sc.grant, {shell::kAppOrigin}, script.token});
  auto opener = app::system_opener();
  auto updates = shell::plugins::updater_options(app::plugin_settings()["updater"], app::kVersion);
  updates.limits.routed_hosts_only = true;
  std::vector<shell::Plugin> plugins = {
      shell::plugins::app(sc.identity.version), shell::plugins::event(),
      shell::plugins::resources(), shell::plugins::dialog(), shell::plugins::process(),
      shell::plugins::updater(std::move(updates)), shell::plugins::fs(),
      shell::plugins::opener(opener, shell::standard_path_variables(), true)};
  for (auto& p : plugins) {
    // The init script is copied out before the plugin is moved into the bridge, since a moved-from
    // plugin can't be relied on to still have it.
    if (!p.init_script.empty()) script.plugin_scripts.push_back(p.init_script);
    g_bridge->add_plugin(std::move(p));
  }
  g_bridge->set_invoke_handler(
      [](core::InvokeMessage m) { return app::dispatch_command(std::move(m)); });
  g_bridge->set_app(core::AppHandle{std::make_shared<Events>(), opener},
                    std::make_shared<admin::AdminCredentials>());

  WebKitWebContext* ctx = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // Secure makes WebKit treat the app's pages like HTTPS ones, and CORS-enabled lets cross-origin
  // requests to the scheme be made under the usual CORS checks. Both are set before the view loads
  // its page.
  webkit_security_manager_register_uri_scheme_as_secure(security, shell::kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, shell::kAppScheme);
  webkit_web_context_register_uri_scheme(ctx, shell::kAppScheme, on_app_request, &index, nullptr);
  if (*automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "quill-bare-window");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // Gives the driver the existing window's view instead of a new one. The
                       // view is read when the signal fires; at the time of connecting it is still
                       // null.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) {
                                          return g_view;
                                        }),
                                        nullptr);
                     }),
                     nullptr);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The part after
  // "::" must equal the name registered below.
  g_signal_connect(ucm, "script-message-with-reply-received::launcher", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "launcher", nullptr);
  // Built only now, because it has to contain the plugin scripts gathered above.
  std::string source = shell::bridge_script(script);
  // Injection at document start puts the bridge in place before the page's own scripts run, and
  // top frame keeps it out of iframes. The two nulls mean no allow or block list of addresses.
  WebKitUserScript* user_script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);

  // These properties can be set only at construction, hence g_object_new. The content manager
  // already carries the bridge script and the message handler at this point.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                        "user-content-manager", ucm, "is-controlled-by-automation",
                                        *automation ? TRUE : FALSE, nullptr));
  // Sent when the page closes itself from script; it ends the main loop just as destroying the
  // window does.
  g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The first configured window supplies both the size and the page, so the list must not be
  // empty.
  gtk_window_set_default_size(GTK_WINDOW(window), sc.windows.front().width,
                              sc.windows.front().height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  std::string url = std::string(shell::kAppOrigin) + "/" + sc.windows.front().url;
  webkit_web_view_load_uri(g_view, url.c_str());
  gtk_main();
  // _exit doesn't flush stdio, so that is done first. Leaving this way skips the destructors of
  // the bridge and the other statics.
  std::fflush(nullptr);
  _exit(0);
}

/*
 * Opens the program's window on GTK and WebKit and connects its page to the bridge. run builds one
 * Window, reached through g_win, and stays in the GTK main loop until the window or page closes.
 * Calls from the page come in through on_script_message or on_app_request and go to the bridge;
 * answers return through PendingReply or the request's Reply, and native events through GtkHost's
 * script queue. Other threads may queue scripts and give answers; the page work itself is passed
 * to the main thread. A hidden side page shares the bridge and the injected script.
 */
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <mutex>

#include "shell/body_call.h"
#include "shell/instance.h"
#include "shell/page_io.h"
#include "shell/plugins.h"
#include "shell/restart.h"
#include "shell/script_dialog.h"
#ifdef QUILL_AUTOMATION
#include "shell/dialog_answers.h"
#endif
#include "shell/texts.h"
#include "shell/web_view.h"
#include "util/base/platform.h"
#include "util/base/random.h"

namespace quill::shell {

namespace {

class GtkHost;

// Shared by the signal handlers below, which get at it through g_win. run allocates it once and
// never frees it, so the addresses of view and side_view can serve as signal data for as long as
// the process lives.
struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WindowConfig config;
  std::unique_ptr<AssetIndex> assets;
  std::unique_ptr<GtkHost> host;
  std::unique_ptr<Bridge> bridge;
  std::string page_script;  // the bridge script, for the side page too
  GtkWidget* side_window = nullptr;
  WebKitWebView* side_view = nullptr;
  std::vector<std::string> origins;
  bool automation = false;
  std::shared_ptr<core::Opener> opener;
  std::string argv0;
  std::filesystem::path exe;  // resolved at start, before an update can rename over it
  bool restart = false;       // start exe again once the loop has ended
  // The press that started a drag-region request.
  struct {
    guint button = 1;
    gint x = 0, y = 0;
    guint32 time = GDK_CURRENT_TIME;
  } last_press;
};

Window* g_win = nullptr;  // one window, alive until the process ends

class GtkHost : public Host {
 public:
  // The first script put on an idle queue schedules a drain; later ones find scheduled_ set and
  // only join the queue. If one thread queues A and another queues B before the main thread gets
  // there, a single drain runs A, then B.
  void eval_script(std::string script) override {
    bool schedule = false;
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(script));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    // One drain at a time keeps every script in the order it was queued, whatever thread
    // queued it.
    if (schedule) run_on_main([this] { drain(); });
  }

  // Returns once the chooser is shown; done is called later from the response handler. Under
  // automation the answer can come from a file, and then done runs before this returns.
  void open_dialog(const DialogOptions& o,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
#ifdef QUILL_AUTOMATION
    // WebDriver cannot reach a GTK dialog: under automation a test may answer it from a file.
    if (g_win && g_win->automation) {
      if (auto answer = testing::dialog_answer(o)) return done(std::move(*answer));
    }
#endif
    GtkFileChooserAction action =
        o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        o.title ? o.title->c_str() : nullptr, g_win ? GTK_WINDOW(g_win->window) : nullptr,
        action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, o.multiple);
    // A default that is a directory is opened itself. For "/data/notes.txt" with "/data" a
    // directory, the chooser starts in "/data"; when neither is a directory the default is passed
    // over. The error_code keeps unreadable paths from throwing.
    if (o.default_path) {
      std::error_code ec;
      std::filesystem::path p(*o.default_path);
      if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      } else if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
        if (!o.directory) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
      }
    }
    for (const auto& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // Extensions come without their dot: "json" becomes "*.json", while "*" stays a pattern
        // for every file.
        std::string pattern = ext == "*" ? "*" : "*." + ext;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
    // The signal handler is a plain C function and cannot capture, so the callback goes on the
    // heap and is attached to the chooser, which deletes it when it is itself destroyed.
    auto* cb = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
    g_object_set_data_full(G_OBJECT(chooser), "quill-done", cb, [](gpointer p) {
      delete static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(p);
    });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
      auto* done = static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(
          g_object_get_data(G_OBJECT(d), "quill-done"));
      std::optional<std::vector<std::string>> chosen;
      if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        for (GSList* it = files; it; it = it->next) {
          chosen->emplace_back(static_cast<char*>(it->data));
          g_free(it->data);
        }
        g_slist_free(files);
      }
      (*done)(std::move(chosen));
      // Gives up the reference from the chooser's creation, and with it the stored callback, so
      // done must have returned by now.
      g_object_unref(d);
    }), nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void exit_process(int code) override {
    // _exit runs no exit handlers and flushes no streams, so buffered output is written out first.
    std::fflush(nullptr);
    _exit(code);
  }

  Status restart_process() override {
    if (!g_win || g_win->exe.empty()) return err("the launcher's executable is not known");
    // Checked while the window is still open, so the page gets the reason as an error and the
    // program goes on running.
    if (::access(g_win->exe.c_str(), X_OK) != 0) return err(std::strerror(errno));
    g_win->restart = true;
    // Idle, so the page's call is answered before the window closes and the loop ends.
    g_idle_add(+[](gpointer) -> gboolean {
      // The window's destroy handler quits the main loop, and run then goes on to start the
      // executable.
      if (g_win && g_win->window) gtk_widget_destroy(g_win->window);
      return G_SOURCE_REMOVE;
    }, nullptr);
    return {};
  }

  void start_window_drag() override {
    if (!g_win) return;
    // The page's request arrives after the press event has been handled, so the button, screen
    // position and time that GTK needs come from on_button_press.
    gtk_window_begin_move_drag(GTK_WINDOW(g_win->window), g_win->last_press.button,
                               g_win->last_press.x, g_win->last_press.y, g_win->last_press.time);
  }

  Status open_side_page(std::string path) override;
  void close_side_page() override;

 private:
  // Runs until the queue is empty. Each script is taken out under the lock but evaluated without
  // it, so other threads can queue more meanwhile, and those are run in the same pass.
  void drain() {
    for (;;) {
      std::string script;
      {
        std::lock_guard lock(mu_);
        if (queue_.empty()) {
          // Cleared under the lock that saw the queue empty. With the lock released in between, a
          // script queued at that moment would find scheduled_ still set and then wait without a
          // drain.
          scheduled_ = false;
          return;
        }
        script = std::move(queue_.front());
        queue_.pop_front();
      }
      // Scripts go to the window's view alone; the side page gets none. Without a view the script
      // is dropped.
      if (g_win && g_win->view)
        webkit_web_view_evaluate_javascript(g_win->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
  }

  std::mutex mu_;
  std::deque<std::string> queue_;
  bool scheduled_ = false;
};

// Events from native code (any thread) to the page.
class BridgeEvents : public core::EventSink {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    if (!g_win || !g_win->bridge) return err(std::string(texts::kNoAppHandle));
    return g_win->bridge->emit(event, std::move(payload_json));
  }
};

// One page call's reply: answered once, on the main thread; a call that is dropped without an
// answer still settles the page's promise.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;  // the message's own context, for building the answer value
  bool answered = false;
  std::mutex mu;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    // Copied out because the posted task may run when this object is gone. The references are
    // given up there, on the main thread, since the last Reply copy can die on any thread.
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = ctx;
    bool done = answered;
    run_on_main([r, c, done] {
      if (!done) webkit_script_message_reply_return_error_message(r, "the call ended without an answer");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }

  void answer(core::Answer a) {
    {
      std::lock_guard lock(mu);
      // The first answer wins; later ones are ignored, as a promise can be settled once.
      if (answered) return;
      answered = true;
    }
    WebKitScriptMessageReply* r = webkit_script_message_reply_ref(reply);
    JSCContext* c = JSC_CONTEXT(g_object_ref(ctx));
    run_on_main([r, c, a = std::move(a)] { finish_script_reply(r, c, a); });
  }
};

// `data` is where the sending view is kept (the window's page or the side page): the call is
// judged by the origin that view shows.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  // Copies of the Reply share this object; when the last copy is dropped unanswered, its
  // destructor sends the error.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply answer = [pending](core::Answer a) { pending->answer(std::move(a)); };
  // Null while no side page is open, so a late message from a closed one is refused.
  WebKitWebView* view = *static_cast<WebKitWebView**>(data);
  if (!g_win || !view || !jsc_value_is_string(value)) {
    answer(core::Answer::failure(std::string(texts::kInvalidMessage)));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(view);
  g_win->bridge->handle_message(text ? text : "", g_win->config.label, uri ? uri : "",
                                std::move(answer));
  g_free(text);
  return TRUE;
}

bool origin_allowed(std::string_view uri) {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  std::string o = url_origin(uri);
  for (const auto& allowed : g_win->origins)
    if (o == allowed) return true;
  return false;
}

// FALSE leaves a decision to WebKit's default; TRUE means it has been made here. New windows are
// refused, navigations must stay within the allowed origins, and other decisions, such as those on
// responses, are not touched.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && origin_allowed(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  // A link the user followed to another origin opens in the system's handler instead, within
  // the opener's URL scope.
  if (uri && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action)) {
    // The link is held to the same grant and scopes as the page's open_url command, under the
    // window's label.
    auto scopes = check_permission(g_win->bridge->grant(), "plugin:opener|open_url",
                                   g_win->config.label, ExecContext::Local);
    if (scopes && url_in_scopes(*scopes, uri)) {
      // Copied because uri belongs to the request. The opener runs on a thread of its own so that
      // a slow start does not hold up the window, and the captured pointer keeps it alive there.
      std::string target = uri;
      if (auto opener = g_win->opener)
        std::thread([opener, target] { (void)opener->open(target); }).detach();
    }
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // Committed is the point where the new document replaces the old one; clearing earlier would
  // take the callbacks from a page that stays when the load fails.
  if (event != WEBKIT_LOAD_COMMITTED || !g_win || !g_win->bridge) return;
  g_win->bridge->reset_page();
  // The page that opened it is gone.
  g_win->host->close_side_page();
}

gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->type == GDK_BUTTON_PRESS && g_win) {
    g_win->last_press.button = e->button;
    g_win->last_press.x = static_cast<gint>(e->x_root);
    g_win->last_press.y = static_cast<gint>(e->y_root);
    g_win->last_press.time = e->time;
  }
  return FALSE;
}

// A body call is tried first, and the request is finished with here if take_body_call accepts it.
// Otherwise the path is looked up among the assets; for an origin other than the application's,
// entry stays null.
void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (g_win && uri && url_origin(uri) == kAppOrigin &&
      take_body_call(request, [](std::string body, std::string page_uri, Reply reply) {
        if (!g_win) return reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
        g_win->bridge->handle_body_message(std::move(body), g_win->config.label, page_uri,
                                           std::move(reply));
      }))
    return;
  const AssetEntry* entry = nullptr;
  if (g_win && uri && url_origin(uri) == kAppOrigin)
    entry = resolve_asset(*g_win->assets, path ? path : "/");
  answer_asset_request(request, entry);
}

#ifdef QUILL_AUTOMATION
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  return g_win ? g_win->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* identity = static_cast<AppIdentity*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity->product_name.c_str());
  // Parts missing from the version stay 0: "2.5" is reported as 2.5.0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(identity->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}
#endif

// The bridge's script and message handler, for a view kept at `view`.
WebKitUserContentManager* page_content(const std::string& script, WebKitWebView** view) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The handler gets the address of the view's field, not the view, because the view is created
  // from this manager and does not exist yet. Connecting before registering means no message can
  // come in without a receiver.
  g_signal_connect(ucm, "script-message-with-reply-received::launcher",
                   G_CALLBACK(on_script_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "launcher", nullptr);
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);
  return ucm;
}

WebKitWebView* page_view(WebKitUserContentManager* ucm, bool automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_win->context,
                                            "user-content-manager", ucm,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);
  apply_page_settings(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  return view;
}

// A side page that ends by itself (its process died, or it closed itself) is taken down once
// the signal has returned, and the window's page is told.
void side_page_ended(WebKitWebView* view) {
  if (!g_win || g_win->side_view != view) return;
  g_idle_add(+[](gpointer v) -> gboolean {
    // Looked at again, because the side page may have been closed or replaced before the idle call
    // ran. v is only compared, not used, as the view may be gone.
    if (g_win && g_win->side_view == static_cast<WebKitWebView*>(v)) {
      g_win->host->close_side_page();
      (void)g_win->bridge->emit(kSidePageClosedEvent, "null");
    }
    return G_SOURCE_REMOVE;
  }, view);
}

// Data and cache folders are named after the identifier, so "demo" with a cache home of
// "/home/u/.cache" gives "/home/u/.cache/demo". Without a data home both paths are passed empty.
WebKitWebContext* make_context(const AppIdentity& identity) {
  auto data = platform::data_home();
  std::string base = data ? (*data / identity.identifier).string() : std::string();
  const char* cache_env = g_get_user_cache_dir();
  std::string cache = std::string(cache_env ? cache_env : "/tmp") + "/" + identity.identifier;
  return new_page_context(base, base.empty() ? std::string() : cache);
}

Status GtkHost::open_side_page(std::string path) {
  if (!g_win) return err(std::string(texts::kNoAppHandle));
  if (!g_win->assets->find("/" + path)) return err(texts::no_such_page(path));
  close_side_page();
  // Never shown, but mapped, so the engine runs its page as a visible one: timers and frames at
  // their full rate. The window stays for the next page.
  if (!g_win->side_window) {
    g_win->side_window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(g_win->side_window), 64, 64);
    gtk_widget_show(g_win->side_window);
  }
  g_win->side_view = page_view(page_content(g_win->page_script, &g_win->side_view), false);
  g_signal_connect(g_win->side_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                     mark_page_ended(v);
                     side_page_ended(v);
                   }), nullptr);
  g_signal_connect(g_win->side_view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     side_page_ended(v);
                   }), nullptr);
  gtk_container_add(GTK_CONTAINER(g_win->side_window), GTK_WIDGET(g_win->side_view));
  gtk_widget_show(GTK_WIDGET(g_win->side_view));
  std::string uri = std::string(kAppOrigin) + "/" + path;
  webkit_web_view_load_uri(g_win->side_view, uri.c_str());
  return {};
}

void GtkHost::close_side_page() {
  if (!g_win || !g_win->side_view) return;
  GtkWidget* view = GTK_WIDGET(g_win->side_view);
  // Cleared before the view is destroyed, so a signal raised during its teardown does not match in
  // side_page_ended and no closed event is sent. The offscreen window is kept.
  g_win->side_view = nullptr;
  gtk_widget_destroy(view);
}

}  // namespace

// The builder's setters store what they are given and return the builder for chaining; nothing
// takes effect until run.
AppBuilder& AppBuilder::manage(std::shared_ptr<admin::AdminCredentials> state) {
  state_ = std::move(state);
  return *this;
}

AppBuilder& AppBuilder::opener(std::shared_ptr<core::Opener> opener) {
  opener_ = std::move(opener);
  return *this;
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<Status()> hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(std::function<bool(core::InvokeMessage)> handler) {
  invoke_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::automation(bool on) {
#ifdef QUILL_AUTOMATION
  automation_ = on;
#else
  (void)on;
#endif
  return *this;
}

// Returns only when something fails before the main loop; after that the process ends in _exit.
// The order matters: the plugins' init scripts are gathered before the page script is built, the
// context is made before the views, and the setup hook runs before the page loads.
Status AppBuilder::run(ShellContext context) {
  prepare_web_processes();
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  // gtk_init resets the locale from the environment; archive entry names need UTF-8.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (context.windows.empty()) return err("the configuration has no window");

  auto* win = new Window();
  g_win = win;
  // Only the first configured window is opened.
  win->config = context.windows.front();
  win->assets = std::make_unique<AssetIndex>(context.assets);
  win->automation = automation_;
  if (auto exe = platform::executable_path()) {
    win->argv0 = exe->filename().string();
    win->exe = *exe;
  }
  win->origins.push_back(kAppOrigin);
  std::string start_url = std::string(kAppOrigin) + "/" + win->config.url;
  if (context.dev_url) {
    win->origins.push_back(url_origin(*context.dev_url));
    start_url = *context.dev_url;
  }

  win->host = std::make_unique<GtkHost>();
  // The bridge accepts only messages carrying this token, and only the injected script has it.
  BridgeScriptOptions script{random_hex(32), {}};
  // The token given to the bridge has to be the one in the script, or calls from the page would be
  // refused.
  BridgeOptions options{context.grant, win->origins, script.token};
  win->bridge = std::make_unique<Bridge>(*win->host, std::move(options));
  win->bridge->add_plugin(plugins::app(context.identity.version));
  win->bridge->add_plugin(plugins::event());
  win->bridge->add_plugin(plugins::resources());
  // Init scripts are copied out before the next loop moves the plugins into the bridge.
  for (const auto& p : plugins_)
    if (!p.init_script.empty()) script.plugin_scripts.push_back(p.init_script);
  for (auto& p : plugins_) win->bridge->add_plugin(std::move(p));
  plugins_.clear();
  win->bridge->set_invoke_handler(std::move(invoke_));
  win->opener = opener_;
  core::AppHandle app{std::make_shared<BridgeEvents>(), opener_};
  win->bridge->set_app(app, state_);

  win->context = make_context(context.identity);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(win->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(win->context, kAppScheme, on_app_request, nullptr, nullptr);

  static AppIdentity identity;
  identity = context.identity;
#ifdef QUILL_AUTOMATION
  if (automation_) {
    webkit_web_context_set_automation_allowed(win->context, TRUE);
    g_signal_connect(win->context, "automation-started", G_CALLBACK(on_automation_started), &identity);
  }
#endif

  win->page_script = bridge_script(script);
  win->view = page_view(page_content(win->page_script, &win->view), automation_);
  // Connected for the window's view alone: a side page's load must not clear the callbacks and
  // listeners of the window's page.
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(win->view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(win->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }), nullptr);

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(win->window);
  gtk_window_set_title(w, win->config.title.c_str());
  gtk_window_set_default_size(w, win->config.width, win->config.height);
  gtk_window_set_resizable(w, win->config.resizable);
  gtk_window_set_decorated(w, win->config.decorations);
  gtk_window_set_accept_focus(w, win->config.focus);
  if (win->config.min_width > 0 || win->config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = win->config.min_width;
    hints.min_height = win->config.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  const WindowIcon& icon = context.icon;
  // The buffer must match the size exactly, or GDK could read past its end: 32 by 32 pixels take
  // 4096 bytes. An icon that does not fit is left out.
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    // The pixbuf points into this buffer without copying it, so the buffer has to outlive the
    // window's icon.
    static std::vector<std::uint8_t> pixels;
    pixels = icon.rgba;
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                             icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(w, pb);
    g_object_unref(pb);
  }
  g_signal_connect(win->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  show_script_dialogs_as_own(win->view, w, win->config.title, automation_);
  attach_instance_window(w);
  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  gtk_widget_show(GTK_WIDGET(win->view));
  if (win->config.visible) gtk_widget_show(win->window);

  // Runs with the bridge and window in place but before the page is loaded, so what it prepares is
  // ready for the page's first call.
  if (setup_) {
    Status s = setup_();
    if (!s) return err("error while running the setup hook: " + s.error());
  }
  webkit_web_view_load_uri(win->view, start_url.c_str());
  web_processes_started();
  gtk_main();
  std::fflush(nullptr);
  // Set by restart_process. If the new process cannot be started, the reason goes to stderr and
  // the exit status is 1.
  if (win->restart) {
    leave_instance();
    if (Status s = start_executable(win->exe, win->argv0); !s) {
      std::fprintf(stderr, "%s\n", texts::restart_failed(s.error()).c_str());
      _exit(1);
    }
  }
  // Detached workers may still run; leave without tearing down what they use.
  _exit(0);
}

}  // namespace quill::shell

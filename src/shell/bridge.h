#pragma once
// The platform-neutral half of the shell: messages posted by the page are checked, routed to
// the shell's plugins or to the program's invoke handler, and answered; native events and
// channel messages travel back to the page as scripts. Nothing here touches GTK, so the whole
// routing is testable without a window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/invoke.h"
#include "shell/permissions.h"

namespace quill::shell {

using Reply = std::function<void(core::Answer)>;  // callable from any thread

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// What the window backend does on the bridge's behalf. Tests substitute a fake.
class Host {
 public:
  virtual ~Host() = default;
  // Runs a script in the page's main frame. Calls from any thread reach the page in call order.
  virtual void eval_script(std::string script) = 0;
  // Calls done with the chosen paths, or with nothing when cancelled.
  virtual void open_dialog(const DialogOptions& options,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void exit_process(int code) = 0;
  // Ends the window after this call's answer, then starts the launcher again; an error when
  // it cannot.
  virtual Status restart_process() = 0;
  virtual void start_window_drag() = 0;
  // A second page of the program's own, `path` among its assets, shown nowhere and run in a
  // web process of its own: heavy work there does not hold up the window's page. It may call
  // the bridge as the window's page does. Opening one replaces the last; kSidePageClosedEvent
  // tells the window's page when one ends without being closed.
  virtual Status open_side_page(std::string path) = 0;
  virtual void close_side_page() = 0;
};

class Bridge;

struct PluginCall {
  std::string key;
  nlohmann::json args;
  std::string window;
  CallScopes scopes;
  Reply reply;
};

using PluginCommand = std::function<void(Bridge&, PluginCall&)>;

struct Plugin {
  std::string name;
  std::map<std::string, PluginCommand, std::less<>> commands;
  std::string init_script;  // runs in the main frame after the bridge script, when not empty
};

// Resource ids handed to the page; "plugin:resources|close" releases them. A resource is found
// again only under its own type, so an id of another kind passed by the page reads as absent.
class ResourceTable {
 public:
  template <class T>
  std::uint32_t add(std::shared_ptr<T> resource) {
    return add_typed(std::move(resource), typeid(T));
  }
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(get_typed(rid, typeid(T)));
  }
  bool close(std::uint32_t rid);
  void clear();

 private:
  struct Item {
    std::shared_ptr<void> value;
    std::type_index type;
  };
  std::uint32_t add_typed(std::shared_ptr<void> resource, std::type_index type);
  std::shared_ptr<void> get_typed(std::uint32_t rid, std::type_index type) const;

  mutable std::mutex mu_;
  std::map<std::uint32_t, Item> items_;
  std::uint32_t next_ = 1;
};

// A page callback that receives numbered messages; the page puts them back in order.
class Channel {
 public:
  Channel(Bridge& bridge, std::uint64_t callback_id) : bridge_(&bridge), id_(callback_id) {}
  void send(const nlohmann::json& message);
  std::uint64_t id() const { return id_; }

 private:
  Bridge* bridge_;
  std::uint64_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct BridgeOptions {
  PermissionGrant grant;
  // Origins whose pages may call the bridge, e.g. "app://localhost".
  std::vector<std::string> allowed_origins;
  // Secret known only to the script injected into the main frame; a frame that did not get
  // that script cannot produce a message the bridge accepts.
  std::string token;
};

class Bridge {
 public:
  Bridge(Host& host, BridgeOptions options);

  void add_plugin(Plugin plugin);
  void set_invoke_handler(std::function<bool(core::InvokeMessage)> handler);
  void set_app(core::AppHandle app, std::shared_ptr<admin::AdminCredentials> state);

  // One message posted by the page of window `window`, whose main frame shows `page_uri`.
  void handle_message(std::string_view text, std::string_view window, std::string_view page_uri,
                      Reply reply);
  // The same call posted as a request: the message's JSON, a newline, then the text of its
  // argument named by the message's "bodyArg" (take_body_call joins the call's header and the
  // request's body so). A document of megabytes then travels as it is, not inside a JSON text
  // the page has to build and the window has to parse.
  void handle_body_message(std::string body, std::string_view window,
                           std::string_view page_uri, Reply reply);

  // Native event to every listener of that name, in emit order; any thread.
  Status emit(std::string_view event, std::string payload_json);
  std::uint32_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint32_t event_id);

  // Hands a value to a page callback.
  void deliver(std::uint64_t callback_id, std::string_view value_json);
  // "__CHANNEL__:<id>" argument -> channel.
  std::optional<Channel> channel_from(const nlohmann::json& arg);

  // The page was replaced: its callbacks, listeners and resources are gone.
  void reset_page();

  ResourceTable& resources() { return resources_; }
  Host& host() { return host_; }
  const PermissionGrant& grant() const { return options_.grant; }

 private:
  bool own_page(std::string_view page_uri, const Reply& reply) const;
  void route(nlohmann::json msg, std::string_view window, Reply reply);
  void route_plugin(std::string cmd, nlohmann::json args, std::string window, Reply reply);

  Host& host_;
  BridgeOptions options_;
  std::map<std::string, Plugin, std::less<>> plugins_;
  std::function<bool(core::InvokeMessage)> invoke_;
  core::AppHandle app_;
  std::shared_ptr<admin::AdminCredentials> state_;
  ResourceTable resources_;

  struct Listener {
    std::string event;
    std::uint64_t handler;
  };
  std::mutex listeners_mu_;
  std::map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_event_id_ = 1;
};

// "scheme://host[:port]" of a URL, lower-cased; empty when it has no such origin.
std::string url_origin(std::string_view url);
bool is_valid_event_name(std::string_view name);
Result<DialogOptions> parse_dialog_options(const nlohmann::json& args);

// The script injected at document start into the main frame.
struct BridgeScriptOptions {
  std::string token;
  std::vector<std::string> plugin_scripts;  // appended in plugin order, after the bridge
};
std::string bridge_script(const BridgeScriptOptions& options);

// Shell-internal command behind the page's drag regions; not subject to the grant.
inline constexpr std::string_view kStartDraggingCommand = "plugin:__shell|start_dragging";
// Shell-internal commands behind Host::open_side_page ({"path"}) and close_side_page.
inline constexpr std::string_view kOpenSidePageCommand = "plugin:__shell|open_side_page";
inline constexpr std::string_view kCloseSidePageCommand = "plugin:__shell|close_side_page";
inline constexpr std::string_view kSidePageClosedEvent = "shell:side-page-closed";
// A side page's path: an asset's relative path ending in ".html", with no empty, "." or ".."
// part.
bool is_side_page_path(std::string_view path);

}  // namespace quill::shell

/*
 * Carries calls from the page to native code and values back. handle_message and
 * handle_body_message check the page's origin and turn what came in into one JSON message; route
 * then checks its token and sends "plugin:" commands to route_plugin and the others to the invoke
 * handler. Answers leave through the Reply, while events and channel messages are run as scripts
 * by the Host. The plugins, the handler and the app are read without a lock, so set them up before
 * messages arrive; listeners and resources are each guarded by a mutex.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <cctype>

#include "core/texts.h"
#include "shell/texts.h"
#include "util/base/text.h"

namespace quill::shell {

using nlohmann::json;

// The id counter only moves forward, clear() included, so an id from an earlier page does not
// reach a newer resource until the 32-bit counter wraps.
std::uint32_t ResourceTable::add_typed(std::shared_ptr<void> resource, std::type_index type) {
  std::lock_guard lock(mu_);
  std::uint32_t rid = next_++;
  items_.emplace(rid, Item{std::move(resource), type});
  return rid;
}

// A wrong type gives null just like an unknown id, so a caller cannot get a resource back as
// something it was not stored as.
std::shared_ptr<void> ResourceTable::get_typed(std::uint32_t rid, std::type_index type) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(rid);
  return it == items_.end() || it->second.type != type ? nullptr : it->second.value;
}

// Drops only the table's reference; a caller still holding the shared_ptr from get_typed keeps the
// resource alive.
bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mu_);
  return items_.erase(rid) > 0;
}

void ResourceTable::clear() {
  std::lock_guard lock(mu_);
  items_.clear();
}

// The index numbers messages in the order they were taken, which may differ from arrival when
// threads send at once. Bytes that are not valid UTF-8 are replaced, as dump would otherwise
// throw.
void Channel::send(const json& message) {
  json value = {{"index", next_->fetch_add(1)}, {"message", message}};
  bridge_->deliver(id_, value.dump(-1, ' ', false, json::error_handler_t::replace));
}

Bridge::Bridge(Host& host, BridgeOptions options) : host_(host), options_(std::move(options)) {}

void Bridge::add_plugin(Plugin plugin) {
  std::string name = plugin.name;
  plugins_[name] = std::move(plugin);
}

void Bridge::set_invoke_handler(std::function<bool(core::InvokeMessage)> handler) {
  invoke_ = std::move(handler);
}

void Bridge::set_app(core::AppHandle app, std::shared_ptr<admin::AdminCredentials> state) {
  app_ = std::move(app);
  state_ = std::move(state);
}

std::string url_origin(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // A user part could make "app://localhost@elsewhere" read like our own origin.
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      authority.find('\\') != std::string_view::npos)
    return {};
  std::string out = scheme + "://" + std::string(authority);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

bool is_side_page_path(std::string_view path) {
  if (path.size() <= 5 || !path.ends_with(".html")) return false;
  // For "a/b.html" the parts are "a" (0 to 1) and "b.html" (2 to 8), then `at` is 9 and the loop
  // ends. A leading or doubled slash yields an empty part and is refused.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = std::min(path.find('/', at), path.size());
    std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  // With "%" and the backslash outside this set, no escape can hide a slash or a dot from the loop
  // above.
  return std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/';
  });
}

// Sends the refusal itself, so a caller that gets false just returns and must not answer again.
bool Bridge::own_page(std::string_view page_uri, const Reply& reply) const {
  std::string origin = url_origin(page_uri);
  auto& allowed = options_.allowed_origins;
  if (origin.empty() || std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
    reply(core::Answer::failure(std::string(texts::kForeignOrigin)));
    return false;
  }
  return true;
}

void Bridge::handle_message(std::string_view text, std::string_view window,
                            std::string_view page_uri, Reply reply) {
  if (!own_page(page_uri, reply)) return;
  // With exceptions turned off, text that is not JSON parses to a discarded value, which route
  // refuses as no object.
  route(json::parse(text, nullptr, false), window, std::move(reply));
}

void Bridge::handle_body_message(std::string body, std::string_view window,
                                 std::string_view page_uri, Reply reply) {
  if (!own_page(page_uri, reply)) return;
  auto invalid = [&] { reply(core::Answer::failure(std::string(texts::kInvalidMessage))); };
  // The first newline ends the call's JSON; what follows is the argument's text, in which further
  // newlines are plain content.
  auto end = body.find('\n');
  if (end == std::string::npos) return invalid();
  json msg = json::parse(std::string_view(body).substr(0, end), nullptr, false);
  if (!msg.is_object() || !msg.contains("bodyArg") || !msg["bodyArg"].is_string() ||
      !msg.contains("args") || !msg["args"].is_object() ||
      !is_valid_utf8(std::string_view(body).substr(end + 1)))
    return invalid();
  std::string name = msg["bodyArg"].get<std::string>();
  if (name.empty() || msg["args"].contains(name)) return invalid();
  // The text is megabytes: it moves into the arguments instead of being copied there.
  body.erase(0, end + 1);
  msg["args"][name] = std::move(body);
  msg.erase("bodyArg");
  route(std::move(msg), window, std::move(reply));
}

void Bridge::route(json msg, std::string_view window, Reply reply) {
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string() ||
      !msg.contains("token") || !msg["token"].is_string() ||
      msg["token"].get_ref<const std::string&>() != options_.token) {
    reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  // Missing and null args both become an empty object, so handlers get an object in either case.
  json args = msg.contains("args") ? std::move(msg["args"]) : json::object();
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
    return;
  }

  if (cmd.starts_with("plugin:")) {
    route_plugin(std::move(cmd), std::move(args), std::string(window), std::move(reply));
    return;
  }
  if (!invoke_) {
    reply(core::Answer::failure(core::texts::command_not_found(cmd)));
    return;
  }
  // A resolver is kept here besides the one in the call, because the call is moved away and the
  // failures below still need a way to answer.
  core::Resolver resolver(reply);
  core::InvokeMessage call;
  call.command = cmd;
  call.payload = std::move(args);
  call.app = app_;
  call.state = state_;
  call.resolver = resolver;
  bool known = false;
  try {
    known = invoke_(std::move(call));
  } catch (const std::exception& e) {
    resolver.respond(core::Answer::failure(core::texts::command_crashed(cmd, e.what())));
    return;
  }
  if (!known) resolver.respond(core::Answer::failure(core::texts::command_not_found(cmd)));
}

void Bridge::route_plugin(std::string cmd, json args, std::string window, Reply reply) {
  CallScopes scopes;
  // This command and the two side-page ones are answered by the host, ahead of the permission
  // check and the plugin lookup, so neither the grant nor a plugin decides about them.
  if (cmd == kStartDraggingCommand) {
    host_.start_window_drag();
    reply(core::Answer::success("null"));
    return;
  }
  if (cmd == kOpenSidePageCommand) {
    const json* path = args.contains("path") ? &args["path"] : nullptr;
    if (!path || !path->is_string() || !is_side_page_path(path->get_ref<const std::string&>())) {
      reply(core::Answer::failure(texts::invalid_plugin_args(cmd, "missing or invalid `path`")));
      return;
    }
    Status opened = host_.open_side_page(path->get<std::string>());
    reply(opened ? core::Answer::success("null") : core::Answer::failure(opened.error()));
    return;
  }
  if (cmd == kCloseSidePageCommand) {
    host_.close_side_page();
    reply(core::Answer::success("null"));
    return;
  }
  auto admitted = check_permission(options_.grant, cmd, window, ExecContext::Local);
  if (!admitted) {
    reply(core::Answer::failure(admitted.error()));
    return;
  }
  scopes = *admitted;
  std::string_view group = plugin_group(cmd);
  // For "plugin:dialog|open" the prefix is 7 long and the group 6, and 1 more passes the
  // separator: the name starts at 14, "open".
  std::string_view name = std::string_view(cmd).substr(std::string_view("plugin:").size() + group.size() + 1);
  auto p = plugins_.find(group);
  if (p == plugins_.end()) {
    reply(core::Answer::failure(texts::plugin_command_not_found(cmd)));
    return;
  }
  auto c = p->second.commands.find(name);
  if (c == p->second.commands.end()) {
    reply(core::Answer::failure(texts::plugin_command_not_found(cmd)));
    return;
  }
  // Moves reply into the call, so from here on a failure has to be sent through call.reply.
  PluginCall call{cmd, std::move(args), std::move(window), scopes, std::move(reply)};
  try {
    c->second(*this, call);
  } catch (const std::exception& e) {
    call.reply(core::Answer::failure(core::texts::command_crashed(cmd, e.what())));
  }
}

Status Bridge::emit(std::string_view event, std::string payload_json) {
  if (!is_valid_event_name(event)) return err(texts::invalid_event_name(event));
  // The payload is pasted into the script as it stands, so it must be JSON; other text could break
  // or change the script.
  if (!json::accept(payload_json)) return err("invalid event payload");
  std::vector<std::string> scripts;
  {
    // Built under the lock so that concurrent emits keep one order for every listener.
    std::lock_guard lock(listeners_mu_);
    for (const auto& [id, l] : listeners_) {
      if (l.event != event) continue;
      std::string value = "{\"event\":" + json(std::string(event)).dump() +
                          ",\"id\":" + std::to_string(id) + ",\"payload\":" + payload_json + "}";
      host_.eval_script("window.__LAUNCHER_BRIDGE__&&window.__LAUNCHER_BRIDGE__.__deliver(" +
                        std::to_string(l.handler) + "," + value + ")");
    }
  }
  return {};
}

// The returned id, not the handler, identifies a listener, so registering one handler twice
// delivers an event to it twice.
std::uint32_t Bridge::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(listeners_mu_);
  std::uint32_t id = next_event_id_++;
  listeners_.emplace(id, Listener{std::move(event), handler});
  return id;
}

void Bridge::unlisten(std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(listeners_mu_);
  // The event must match as well: an id given with another event's name leaves the listener in
  // place.
  auto it = listeners_.find(event_id);
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

void Bridge::deliver(std::uint64_t callback_id, std::string_view value_json) {
  host_.eval_script("window.__LAUNCHER_BRIDGE__&&window.__LAUNCHER_BRIDGE__.__deliver(" +
                    std::to_string(callback_id) + "," + std::string(value_json) + ")");
}

std::optional<Channel> Bridge::channel_from(const json& arg) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!arg.is_string()) return std::nullopt;
  std::string_view s = arg.get_ref<const std::string&>();
  if (!s.starts_with(prefix)) return std::nullopt;
  s.remove_prefix(prefix.size());
  // Fifteen digits at most keep the id within 999999999999999, which stoull takes without overflow
  // and a JavaScript number holds exactly.
  if (s.empty() || s.size() > 15 || !std::all_of(s.begin(), s.end(), ::isdigit)) return std::nullopt;
  return Channel(*this, std::stoull(std::string(s)));
}

// Later emits reach no listener of the old page. next_event_id_ runs on, so a late unlisten from
// that page does not name a new listener.
void Bridge::reset_page() {
  {
    std::lock_guard lock(listeners_mu_);
    listeners_.clear();
  }
  resources_.clear();
}

Result<DialogOptions> parse_dialog_options(const json& args) {
  auto bad = [](std::string why) { return err(texts::invalid_plugin_args("plugin:dialog|open", why)); };
  DialogOptions o;
  json opts = args.contains("options") ? args["options"] : json::object();
  if (opts.is_null()) opts = json::object();
  if (!opts.is_object()) return bad("options must be an object");
  // flag and text return false only for a value of the wrong type; a missing or null key keeps the
  // default in `o`.
  auto flag = [&](const char* key, bool& out) -> bool {
    if (!opts.contains(key) || opts[key].is_null()) return true;
    if (!opts[key].is_boolean()) return false;
    out = opts[key].get<bool>();
    return true;
  };
  auto text = [&](const char* key, std::optional<std::string>& out) -> bool {
    if (!opts.contains(key) || opts[key].is_null()) return true;
    if (!opts[key].is_string()) return false;
    out = opts[key].get<std::string>();
    return true;
  };
  if (!flag("directory", o.directory)) return bad("directory must be a boolean");
  if (!flag("multiple", o.multiple)) return bad("multiple must be a boolean");
  if (!text("title", o.title)) return bad("title must be a text");
  if (!text("defaultPath", o.default_path)) return bad("defaultPath must be a text");
  if (opts.contains("filters") && !opts["filters"].is_null()) {
    if (!opts["filters"].is_array()) return bad("filters must be a list");
    // One malformed filter refuses the whole call rather than being left out; an empty extension
    // list is accepted.
    for (const auto& f : opts["filters"]) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
          !f.contains("extensions") || !f["extensions"].is_array())
        return bad("each filter needs a name and a list of extensions");
      DialogFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return bad("extensions must be texts");
        filter.extensions.push_back(e.get<std::string>());
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

}  // namespace quill::shell

/*
 * Builds the plugins whose commands the page can call: each function fills a Plugin with a name, a
 * table of handlers and, for the opener, a script for the page. A handler checks its arguments
 * first, then its scopes where it has a target to confine, and only then acts. It answers through
 * the call's reply, either before it returns or later from a dialog callback or a worker thread.
 * Nothing is kept here between calls; what a handler needs is captured by value or reached through
 * the Bridge.
 */
#include "shell/plugins.h"

#include <thread>

#include "core/chosen_files.h"
#include "shell/texts.h"

namespace quill::shell::plugins {

using nlohmann::json;

namespace {

core::Answer ok_json(const json& v) { return core::Answer::success(v.dump()); }
core::Answer fail(std::string text) { return core::Answer::failure(std::move(text)); }

// Reads a required member; replies with the shell's argument error when it is missing.
template <class T>
std::optional<T> arg(PluginCall& c, const char* key) {
  if (c.args.contains(key)) {
    try {
      return c.args[key].get<T>();
    } catch (const json::exception&) {
    }
  }
  // By the time the caller sees an empty result the page has its answer, so the caller just
  // returns and must not reply again. A member of the wrong type, null included, ends here as
  // well, because get throws.
  c.reply(fail(texts::invalid_plugin_args(c.key, std::string("missing or invalid `") + key + "`")));
  return std::nullopt;
}

bool absent(const json& args, const char* key) {
  // contains has to come first: indexing a const json object by a key it lacks is undefined.
  return !args.contains(key) || args[key].is_null();
}

}  // namespace

Plugin app(std::string version) {
  Plugin p{"app", {}, {}};
  // The version is copied into the handler, which outlives this function's parameter.
  p.commands["version"] = [version](Bridge&, PluginCall& c) { c.reply(ok_json(version)); };
  return p;
}

Plugin event() {
  Plugin p{"event", {}, {}};
  p.commands["listen"] = [](Bridge& b, PluginCall& c) {
    auto name = arg<std::string>(c, "event");
    if (!name) return;
    auto handler = arg<std::uint64_t>(c, "handler");
    if (!handler) return;
    if (!is_valid_event_name(*name)) return c.reply(fail(texts::invalid_event_name(*name)));
    // The page gets back what listen returns, as JSON.
    c.reply(ok_json(b.listen(*name, *handler)));
  };
  p.commands["unlisten"] = [](Bridge& b, PluginCall& c) {
    auto name = arg<std::string>(c, "event");
    if (!name) return;
    auto id = arg<std::uint32_t>(c, "eventId");
    if (!id) return;
    // The answer is null whether or not the id was registered, as no result is looked at.
    b.unlisten(*name, *id);
    c.reply(ok_json(nullptr));
  };
  return p;
}

Plugin resources() {
  Plugin p{"resources", {}, {}};
  p.commands["close"] = [](Bridge& b, PluginCall& c) {
    auto rid = arg<std::uint32_t>(c, "rid");
    if (!rid) return;
    if (!b.resources().close(*rid)) return c.reply(fail(texts::invalid_resource(*rid)));
    c.reply(ok_json(nullptr));
  };
  return p;
}

Plugin dialog() {
  Plugin p{"dialog", {}, {}};
  p.commands["open"] = [](Bridge& b, PluginCall& c) {
    auto options = parse_dialog_options(c.args);
    if (!options) return c.reply(fail(options.error()));
    bool multiple = options->multiple;
    // The reply and the flag are copied into the callback because it may run after this handler
    // has returned, when c and options are gone.
    b.host().open_dialog(*options, [reply = c.reply, multiple](auto chosen) {
      if (!chosen || chosen->empty()) return reply(ok_json(nullptr));
      // Commands that read a file the page names take only what the user picked here.
      core::record_chosen_files(*chosen);
      // With multiple set, even a single pick goes back as an array of one; otherwise the page
      // gets the bare first item. A cancelled dialog has already been answered with null.
      if (multiple) return reply(ok_json(*chosen));
      reply(ok_json(chosen->front()));
    });
  };
  return p;
}

Plugin process() {
  Plugin p{"process", {}, {}};
  p.commands["exit"] = [](Bridge& b, PluginCall& c) {
    int code = 0;
    // A missing or null code means 0, but one of the wrong type is answered with an error and the
    // process keeps running.
    if (!absent(c.args, "code")) {
      auto v = arg<int>(c, "code");
      if (!v) return;
      code = *v;
    }
    b.host().exit_process(code);
    // Reached only if exit_process returns.
    c.reply(ok_json(nullptr));
  };
  p.commands["restart"] = [](Bridge& b, PluginCall& c) {
    Status s = b.host().restart_process();
    c.reply(s ? ok_json(nullptr) : fail(texts::restart_failed(s.error())));
  };
  return p;
}

Plugin fs() {
  Plugin p{"fs", {}, {}};
  // All of these names share one handler that refuses without touching a file. It reads the path
  // by hand rather than with arg, so a call lacking one gets the same refusal, with empty text for
  // the path.
  for (const char* name : {"exists", "mkdir", "read_dir", "read_file", "read_text_file",
                           "read_text_file_lines", "read_text_file_lines_next"}) {
    p.commands[name] = [](Bridge&, PluginCall& c) {
      std::string path = c.args.contains("path") && c.args["path"].is_string()
                             ? c.args["path"].get<std::string>()
                             : std::string();
      c.reply(fail(texts::forbidden_path(path)));
    };
  }
  return p;
}

namespace {

// The opener waits a short grace period for its child; keep that off the main thread too.
void open_detached(std::shared_ptr<core::Opener> system, std::string target, Reply reply) {
  // The thread is detached, so it owns all it uses: the shared pointer keeps the opener alive, and
  // target and reply are its own. The reply is therefore called off the main thread.
  std::thread([system = std::move(system), target = std::move(target), reply = std::move(reply)] {
    auto status = system->open(target);
    if (!status) return reply(fail(texts::opener_failed(status.error())));
    // Two kinds of failure are told apart: the opener could not be run, or it ran and ended with a
    // nonzero status such as 3.
    if (*status != 0) return reply(fail(texts::opener_status(*status)));
    reply(ok_json(nullptr));
  }).detach();
}

}  // namespace

// Links meant for a new window (or opened with Ctrl/Shift) to another origin go to the
// system's handler; the page's own handlers run first and may keep the click.
constexpr std::string_view kLinkClickScript = R"JS(
(function () {
  'use strict';
  var bridge = window.__LAUNCHER_BRIDGE__;
  if (!bridge || window.top !== window) return;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!a) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, document.baseURI); } catch (_) { return; }
    if (url.origin === window.location.origin) return;
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error('[bridge] ' + err);
    });
  });
})();
)JS";

// Without open_links_on_click the script is empty and only the commands remain. With it, a caught
// click still goes through open_url below and its scope check.
Plugin opener(std::shared_ptr<core::Opener> system, PathVariables vars, bool open_links_on_click) {
  Plugin p{"opener", {}, open_links_on_click ? std::string(kLinkClickScript) : std::string()};
  p.commands["open_url"] = [system](Bridge&, PluginCall& c) {
    auto url = arg<std::string>(c, "url");
    if (!url) return;
    // The page may not pick the program that opens things: that is the system's choice.
    if (!absent(c.args, "with")) return c.reply(fail(texts::invalid_plugin_args(c.key, "`with` is not supported")));
    if (!url_in_scopes(c.scopes, *url)) return c.reply(fail(texts::url_not_allowed(*url)));
    open_detached(system, *url, c.reply);
  };
  p.commands["open_path"] = [system, vars](Bridge&, PluginCall& c) {
    auto path = arg<std::string>(c, "path");
    if (!path) return;
    if (!absent(c.args, "with")) return c.reply(fail(texts::invalid_plugin_args(c.key, "`with` is not supported")));
    // A relative path is refused here too, since path_in_scopes accepts absolute ones only.
    if (!path_in_scopes(c.scopes, *path, vars)) return c.reply(fail(texts::path_not_allowed(*path)));
    open_detached(system, *path, c.reply);
  };
  return p;
}

}  // namespace quill::shell::plugins

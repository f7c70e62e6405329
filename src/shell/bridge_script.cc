/*
 * Builds the JavaScript that gives a page its way to call native code and be called back. The
 * template is an unclosed function; bridge_script puts the token, the body-call path and the
 * header name in at its top, closes it, and appends the plugins' scripts. In the page, invoke
 * posts JSON text to the native handler and turns the answer into a promise, while invokeBody
 * sends one long argument as a request body. Native code reaches the page through __deliver, which
 * finds a function by the id transformCallback gave out.
 */
#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "shell/context.h"

namespace quill::shell {

namespace {

// Runs at document start in the main frame, before any page script. The handler and the
// token are captured here so that later page code cannot reach or replace them.
constexpr std::string_view kCore = R"JS(
(function () {
  'use strict';
  if (window.top !== window || window.__LAUNCHER_BRIDGE__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.launcher;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify, parse = JSON.parse, isArray = Array.isArray;
  var callbacks = new Map();
  var nextId = 1;
  function textOf(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ cmd: cmd, args: args === undefined ? {} : args, token: TOKEN });
      return Promise.resolve(post(text)).then(
        function (reply) {
          // A text answer arrives as the one item of an array; any other answer is JSON text.
          if (isArray(reply)) return reply[0];
          return reply === undefined || reply === null ? null : parse(reply);
        },
        function (e) { throw textOf(e); });
    } catch (e) {
      return Promise.reject(textOf(e));
    }
  }
  // One long argument, text or its ASCII bytes, goes as the body of a request to the window
  // instead, and the call in a header: the JSON of the call is not built of it, nor parsed
  // again on the other side, and bytes are sent as they are, not made text first. (A Blob body
  // ends the page in this engine.)
  var fetchNow = window.fetch.bind(window);
  function invokeBody(cmd, args, bodyArg, body) {
    try {
      var head = stringify({ cmd: cmd, args: args === undefined ? {} : args, token: TOKEN, bodyArg: bodyArg });
      var headers = {};
      headers[BODY_CALL_HEADER] = encodeURIComponent(head);
      return fetchNow(BODY_CALL_PATH, { method: 'POST', headers: headers, body: body }).then(
        function (r) {
          return r.text().then(function (t) {
            if (!r.ok) throw t;
            return t === '' ? null : parse(t);
          });
        },
        function (e) { throw textOf(e); });
    } catch (e) {
      return Promise.reject(textOf(e));
    }
  }
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function deliver(id, value) {
    var c = callbacks.get(id);
    if (!c) return;
    if (c.once) callbacks.delete(id);
    if (typeof c.fn === 'function') c.fn(value);
  }
  var bridge = Object.freeze({
    invoke: invoke,
    invokeBody: invokeBody,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    __deliver: deliver
  });
  Object.defineProperty(window, '__LAUNCHER_BRIDGE__', {
    value: bridge, writable: false, configurable: false, enumerable: false
  });

  // Drag regions of the header move the window.
  function inDragRegion(el) {
    for (var n = el; n && n.nodeType === 1; n = n.parentElement) {
      if (n.matches('button, a, input, select, textarea, [contenteditable], [data-no-drag]')) return false;
      if (n.hasAttribute('data-drag-region')) return true;
      var s = getComputedStyle(n);
      var r = s.getPropertyValue('app-region') || s.getPropertyValue('-webkit-app-region');
      if (r === 'drag') return true;
      if (r === 'no-drag') return false;
    }
    return false;
  }
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || e.detail > 1 || e.defaultPrevented) return;
    if (e.target instanceof Element && inDragRegion(e.target)) {
      invoke('plugin:__shell|start_dragging', {}).catch(function () {});
    }
  });

  // A file dropped anywhere but on a page drop zone must not replace the page.
  window.addEventListener('dragover', function (e) {
    if (e.defaultPrevented) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
  });
  window.addEventListener('drop', function (e) {
    if (!e.defaultPrevented) e.preventDefault();
  });
)JS";

// Closes the function that kCore leaves open. Code added to kCore stays inside the closure and can
// read TOKEN; code added after this end cannot.
constexpr std::string_view kEnd = "\n})();\n";

}  // namespace

// Fills the constants in as JSON string literals, which are valid JavaScript, so a quote or
// backslash in a value comes out escaped and cannot end the literal early.
std::string bridge_script(const BridgeScriptOptions& options) {
  std::string core(kCore);
  // The token lives in the closure only.
  std::string head = "(function () {\n  'use strict';\n  var TOKEN = " +
                     nlohmann::json(options.token).dump() +
                     ";\n  var BODY_CALL_PATH = " + nlohmann::json(kBodyCallPath).dump() +
                     ";\n  var BODY_CALL_HEADER = " + nlohmann::json(kBodyCallHeader).dump() + ";";
  // kCore begins with a newline, so the opening is found at position 1. The text searched for
  // here, the one measured below and the first two lines of kCore have to stay identical: without
  // a match pos is npos and replace throws std::out_of_range.
  auto pos = core.find("(function () {\n  'use strict';");
  // The replacement repeats the opening it takes out, so 'use strict' is still the first
  // statement, where it has to be to count, and the variables come before the code that reads
  // them.
  core.replace(pos, std::string_view("(function () {\n  'use strict';").size(), head);
  std::string s = core;
  s += kEnd;
  // Plugin scripts follow the closed function in the order given, with nothing put between them,
  // so each runs without sight of TOKEN and has to end its own last statement.
  for (const auto& extra : options.plugin_scripts) s += extra;
  return s;
}

}  // namespace quill::shell

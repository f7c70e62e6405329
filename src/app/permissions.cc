/*
 * Turns a fixed table of groups and commands into the grant that build_app_context() places in the
 * shell context. main_window_grant() walks granted(), builds one key per command and files records
 * under it, each limited to the main window and to local execution. Scopes are stored apart from
 * the records: a record carries only a number, which must also be a key in command_scopes.
 */
#include "app/permissions.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::app {

namespace {

using Group = std::pair<std::string_view, std::vector<std::string_view>>;

// The default sets of the core groups and of the dialog, fs, opener, process and updater
// plugins. No window-changing command is granted: the window group holds queries only.
const std::array<Group, 14>& granted() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The array size is part of the type: adding a fifteenth group means raising 14 here and
  // in the return type.
  static const std::array<Group, 14> groups{{
      {"app", {"identifier", "name", "shell_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                   "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                  "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                  "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                  "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
      {"dialog", {"open"}},
      // "meta" and "scope" are keys of the plugin's default set that name no command.
      {"fs", {"exists", "meta", "mkdir", "read_dir", "read_file", "read_text_file",
              "read_text_file_lines", "read_text_file_lines_next", "scope"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"process", {"exit", "restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  }};
  return groups;
}

// Without an argument the record names no command scope. The window pattern must match the main
// window's label, or build_app_context() refuses the whole grant.
shell::GrantRecord record(std::optional<int> scope = std::nullopt) {
  return {shell::ExecContext::Local, {kMainWindowPattern}, {}, scope};
}

}  // namespace

shell::PermissionGrant main_window_grant() {
  shell::PermissionGrant g;
  for (const auto& [group, commands] : granted()) {
    for (std::string_view cmd : commands) {
      // Group "fs" with command "exists" gives "plugin:fs|exists". The group prefix keeps equal
      // command names apart, such as "new" in image, menu and tray.
      std::string key = "plugin:" + std::string(group) + "|" + std::string(cmd);
      // Indexing creates an empty list for a new key, and the pushes below append to it, so
      // "plugin:event|emit" ends up with two records.
      auto& records = g.allowed[key];
      bool open_path = group == "opener" && cmd == "open_path";
      // Only open_path refers to a numbered scope; open_url and reveal_item_in_dir get plain
      // records, although they share its group.
      records.push_back(record(open_path ? std::optional<int>(kOpenPathScope) : std::nullopt));
      // The event permissions are granted twice over: by the core set and on their own.
      if (group == "event") records.push_back(record());
    }
  }
  // Stored under the same constant that the open_path record carries, so changing the number in
  // the header keeps both sides in step.
  g.command_scopes[kOpenPathScope] = shell::Scope{
      {{"path", "$DOWNLOAD/*"}, {"path", "$DOWNLOAD/**"}, {"path", "$DOCUMENT/*"}, {"path", "$DOCUMENT/**"}},
      {}};
  // These scopes are keyed by plugin name instead of by number. The one for fs is present but
  // lists no patterns.
  g.global_scopes["fs"] = shell::Scope{};
  g.global_scopes["opener"] = shell::Scope{
      {{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}, {}};
  return g;
}

}  // namespace quill::app

#pragma once
// What the shell needs to open the application: identity, windows, icon, permissions, assets
// and plugin settings. Built once by the program before the event loop starts; read-only after.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.h"
#include "shell/permissions.h"

namespace quill::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  std::string url;  // page inside the application origin, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool drag_drop = true;  // the web view's own handling of dropped files
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct ShellContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  WindowIcon icon;
  PermissionGrant grant;
  AssetTable assets;
  nlohmann::json plugin_settings = nlohmann::json::object();
  // Loaded instead of the asset table in development builds only.
  std::optional<std::string> dev_url;
};

// The application's own origin for embedded content.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";
// Where the page posts a bridge call that carries a long text as the request's body.
inline constexpr const char* kBodyCallPath = "/__call";
// The call of such a post, all but its long argument, as percent-encoded JSON.
inline constexpr const char* kBodyCallHeader = "X-Launcher-Call";

}  // namespace quill::shell

#pragma once
// The launcher's fixed configuration: identity, the main window, the window icon, the update
// feed settings, the permission grant and the embedded web interface. All of it is decided
// when the launcher is built; nothing is read from disk or the environment.
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "util/base/result.h"

namespace quill::app {

inline constexpr const char* kProductName = "quillmere-launcher";
inline constexpr const char* kVersion = "0.0.62";
inline constexpr const char* kIdentifier = "com.quillmere.launcher";
inline constexpr const char* kPackageName = "kavrowerk-game-launcher";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kMainWindowTitle = "Quillmere Launcher";
inline constexpr const char* kDevServerUrl = "http://127.0.0.1:1420";

struct PackageRecord {
  std::string product_name;
  std::string version;
  std::string package_name;
};

struct AppContext {
  shell::ShellContext shell;  // identity, windows, icon, grant, assets, plugin settings
  PackageRecord package;
  std::vector<std::string> bundle_icons;  // packaging only
};

// Assembles the context. Fails only when one of its constant texts does not parse.
Result<AppContext> build_app_context();

// The body of the 8 MiB configuration thread.
Result<AppContext> context_thread_main();

shell::WindowIcon window_icon();                // 16 x 16 RGBA
nlohmann::json plugin_settings();               // {"updater": {...}}
// The name this build holds on the desktop's session bus: the identifier and the firm's clientId
// from its company manifest, so builds of different firms never hand over to each other.
std::string desktop_application_id(std::string_view company_manifest);
shell::AssetTable embedded_asset_table();       // generated from the web build

}  // namespace quill::app

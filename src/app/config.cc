/*
 * Assembles the AppContext whose shell part run() hands to the window, out of build-time
 * constants, a drawn icon, the permission grant and the embedded assets. build_app_context()
 * checks its texts as it goes and returns an error at the first that fails, so no half-built
 * context gets out. run() calls plugin_settings() and desktop_application_id() itself before that
 * context exists, so neither may depend on it.
 */
#include "app/config.h"

#include <cmath>
#include <cstdio>

#include "app/permissions.h"
#include "shell/bridge.h"

#ifndef QUILL_UPDATE_FEED_BASE
// A build may define its own base, which should end without a slash because plugin_settings()
// appends a path that starts with one.
#define QUILL_UPDATE_FEED_BASE "https://updates.tellvoxia.example"
#endif
#ifndef QUILL_UPDATER_PUBKEY
#define QUILL_UPDATER_PUBKEY ""
#endif

namespace quill::app {

namespace {

// The trailing %c catches leftovers: "0.0.62" converts three items and passes, "0.0.62-a" converts
// four and "0.0" two, so both fail.
bool parses_as_version(const std::string& v) {
  unsigned a = 0, b = 0, c = 0;
  char tail = 0;
  return std::sscanf(v.c_str(), "%u.%u.%u%c", &a, &b, &c, &tail) == 3;
}

}  // namespace

nlohmann::json plugin_settings() {
  return {{"updater",
           {{"endpoints", {std::string(QUILL_UPDATE_FEED_BASE) + "/clients/quillmere/latest.json"}},
            {"pubkey", QUILL_UPDATER_PUBKEY},
            {"windows", {{"installMode", "basicUi"}}}}}};
}

shell::WindowIcon window_icon() {
  // A gold ring with a tail on a dark tile: the launcher's mark at 16 pixels.
  shell::WindowIcon icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* px = &icon.rgba[static_cast<std::size_t>((y * 16 + x) * 4)];
      // The centre lies between pixels 7 and 8, which keeps the ring symmetric. Pixel (7, 2) has r
      // of about 5.5 and is gold; (7, 7) has about 0.7 and stays dark.
      double dx = x - 7.5, dy = y - 7.5, r = std::sqrt(dx * dx + dy * dy);
      bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      bool ring = r >= 3.6 && r <= 6.0;
      // A diagonal band three pixels wide from (9, 9) to (14, 14), overlapping the ring so that
      // the two join.
      bool tail = x >= 9 && y >= 9 && std::abs((x - 9) - (y - 9)) <= 1 && x <= 14 && y <= 14;
      if (corner) {
        px[0] = px[1] = px[2] = px[3] = 0;
      } else if (ring || tail) {
        px[0] = 0xd9, px[1] = 0xa4, px[2] = 0x41, px[3] = 0xff;
      } else {
        px[0] = 0x1e, px[1] = 0x22, px[2] = 0x30, px[3] = 0xff;
      }
    }
  }
  return icon;
}

Result<AppContext> build_app_context() {
  AppContext c;
  c.shell.identity = {kProductName, kVersion, kIdentifier};
  if (!parses_as_version(c.shell.identity.version))
    return err("invalid version " + c.shell.identity.version);
  c.package = {kProductName, kVersion, kPackageName};

  shell::WindowConfig main;
  main.label = kMainWindowLabel;
  main.url = "index.html";
  main.title = kMainWindowTitle;
  main.width = 1280;
  main.height = 800;
  main.min_width = 1024;
  main.min_height = 600;
  c.shell.windows.push_back(main);

  c.shell.icon = window_icon();
  c.shell.grant = main_window_grant();
  // Each granted pattern must match the main window's label, since the two constants live in
  // different headers and could drift apart.
  for (const auto& [key, records] : c.shell.grant.allowed)
    for (const auto& r : records)
      for (const auto& w : r.windows)
        if (!shell::glob_match(w, kMainWindowLabel, false)) return err("invalid window pattern " + w);
  c.shell.assets = embedded_asset_table();
  c.shell.plugin_settings = plugin_settings();
#ifdef QUILL_DEV_SERVER
  if (shell::url_origin(kDevServerUrl).empty()) return err("invalid development server URL");
  c.shell.dev_url = std::string(kDevServerUrl) + "/";
#endif
  c.bundle_icons = {"generated/quillmere/icons/32x32.png", "generated/quillmere/icons/128x128.png",
                    "generated/quillmere/icons/128x128@2x.png", "generated/quillmere/icons/icon.icns",
                    "generated/quillmere/icons/icon.ico"};
  return c;
}

Result<AppContext> context_thread_main() { return build_app_context(); }

std::string desktop_application_id(std::string_view company_manifest) {
  // With exceptions off, malformed text yields a discarded value that is not an object, so firm
  // stays empty and the plain identifier is returned.
  auto doc = nlohmann::json::parse(company_manifest, nullptr, false);
  std::string firm;
  if (doc.is_object() && doc.contains("clientId") && doc["clientId"].is_string()) {
    firm = doc["clientId"].get<std::string>();
  }
  // A bus name element holds [A-Za-z0-9_-] and does not start with a digit.
  for (char& ch : firm) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '_' || ch == '-';
    if (!ok) ch = '_';
  }
  if (firm.empty()) return kIdentifier;
  // This follows the replacement loop and the empty check, so firm[0] exists: "7 up" becomes
  // "7_up", then "_7_up".
  if (firm[0] >= '0' && firm[0] <= '9') firm.insert(firm.begin(), '_');
  // Dots were replaced above, so the firm adds exactly one element. The cut at 200 keeps the whole
  // name at 223 characters or fewer, within the bus limit of 255.
  return std::string(kIdentifier) + "." + firm.substr(0, 200);
}

}  // namespace quill::app

#include "shell/web_view.h"

#include <cstdlib>

namespace quill::shell {
namespace {

// Painting on the processor instead of the graphics stack, canvases included: the page is small
// and mostly still, and the graphics stack's buffers cost more memory than the page itself
// (without a GPU they are ordinary memory).
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
bool g_set_cpu_painting = false;
bool g_prepared = false;

// The web process frees caches and collects garbage once it holds more than a third of this
// (and harder past half); it is never killed for its size.
constexpr guint kWebProcessMemoryLimitMb = 256;
// How often it checks. Each check reads the process's whole memory map on the page's thread,
// which held the window's page 10-20 ms here: at the engine's 30 s, twice a minute.
constexpr double kWebProcessMemoryCheckSeconds = 600;

}  // namespace

void prepare_web_processes() {
  if (g_prepared) return;  // a second call would take our own value for the user's
  g_prepared = true;
  // A value the user set wins; ours is taken back once the web process has it.
  if (!std::getenv(kCpuPainting)) g_set_cpu_painting = ::setenv(kCpuPainting, "1", 0) == 0;
}

void web_processes_started() {
  // Games, browsers and other programs the launcher starts inherit its environment.
  if (g_set_cpu_painting) ::unsetenv(kCpuPainting);
  g_set_cpu_painting = false;
}

WebKitWebContext* new_page_context(const std::string& data_dir, const std::string& cache_dir) {
  WebKitWebsiteDataManager* manager =
      data_dir.empty() ? webkit_website_data_manager_new_ephemeral()
                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(),
                                                         nullptr);
  WebKitMemoryPressureSettings* web = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(web, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(web, kWebProcessMemoryCheckSeconds);
  auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              manager, "memory-pressure-settings", web, nullptr));
  webkit_memory_pressure_settings_free(web);
  g_object_unref(manager);
  // Every resource comes from the program itself: nothing is worth keeping once unused, and
  // there is no history to go back to.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return ctx;
}

void apply_page_settings(WebKitSettings* s) {
  // Compositing puts the page on the graphics stack, whose buffers, shader compiler and layer
  // backings cost more than the page itself (on software GL, some 50 MiB at rest and 90 while a
  // PDF is made). The page is small and mostly still: it is drawn straight into the window, and
  // draws its few blurs itself.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
}

}  // namespace quill::shell

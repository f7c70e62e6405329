#include "shell/web_view.h"

#include <cstdlib>

namespace quill::shell {
namespace {

// What the web process finds in its environment as it starts, unless the user set it.
struct Switch {
  const char* name;
  const char* value;
  bool ours = false;  // set by us, so taken back once the web process has it
};
Switch g_switches[] = {
    // Painting the page's layers on the processor instead of the graphics stack: the page is
    // small and mostly still, and the graphics stack's buffers cost more memory than the page
    // itself (without a GPU they are ordinary memory). Layers are still composited as before.
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    // The system allocator in place of WebKit's own. WebKit's commits and returns memory with
    // madvise on whichever thread allocates, which takes the process's memory-map lock: while
    // the print-and-play workers draw, the page's thread stood 20-40 ms at a time behind theirs.
    // The page runs only the launcher's own script; outside bytes reach it as images, which
    // system libraries decode on the system allocator anyway.
    {"Malloc", "1"},
    // Blocks of a megabyte or more on mappings of their own, handed back to the system when
    // freed. Left alone, glibc raises that bar to the largest block freed so far (up to 32 MiB),
    // and the sheets' buffers of a print-and-play export then stay behind in the threads'
    // arenas: about 20 MiB more at the export's peak.
    {"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=1048576"},
};
bool g_prepared = false;

// The web process frees caches and collects garbage once it holds more than a third of this
// (and harder past half); it is never killed for its size.
constexpr guint kWebProcessMemoryLimitMb = 256;

}  // namespace

void prepare_web_processes() {
  if (g_prepared) return;  // a second call would take our own value for the user's
  g_prepared = true;
  for (Switch& s : g_switches)
    if (!std::getenv(s.name)) s.ours = ::setenv(s.name, s.value, 0) == 0;
}

void web_processes_started() {
  // Games, browsers and other programs the launcher starts inherit its environment.
  for (Switch& s : g_switches) {
    if (s.ours) ::unsetenv(s.name);
    s.ours = false;
  }
}

WebKitWebContext* new_page_context(const std::string& data_dir, const std::string& cache_dir) {
  WebKitWebsiteDataManager* manager =
      data_dir.empty() ? webkit_website_data_manager_new_ephemeral()
                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(),
                                                         nullptr);
  WebKitMemoryPressureSettings* web = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(web, kWebProcessMemoryLimitMb);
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

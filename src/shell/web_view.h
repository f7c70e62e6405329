#pragma once
// How the one web view is set up for what it shows: a single page served from the program
// itself, that never navigates away and plays no media.
#include <string>

#include <webkit2/webkit2.h>

namespace quill::shell {

// Before the first WebKit object, while the launcher runs no thread of its own yet: what the
// web process must find in its environment when it starts. Only the first call counts.
void prepare_web_processes();
// Once the page's web process runs: the launcher's own children must not inherit that.
void web_processes_started();

// A context for the page, keeping its data below `data_dir` and `cache_dir` (both empty: kept
// nowhere).
WebKitWebContext* new_page_context(const std::string& data_dir, const std::string& cache_dir);

// Turns off what the page never uses, so the web process neither loads nor keeps it.
void apply_page_settings(WebKitSettings* settings);

}  // namespace quill::shell

#pragma once
// Diagnostic lines of the manifest code: one whole line per write, so lines from the main
// thread and download workers never interleave mid-line.
#include <cstdio>
#include <string>
#include <string_view>

namespace quill::manifest {

inline void log_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quill::manifest

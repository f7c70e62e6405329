#pragma once
// Diagnostic lines, flushed at once so lines of the command and its worker keep their order.
#include <cstdio>
#include <string>

namespace quill::download {

inline void out_line(const std::string& s) {
  std::fprintf(stdout, "%s\n", s.c_str());
  std::fflush(stdout);
}
inline void err_line(const std::string& s) {
  std::fprintf(stderr, "%s\n", s.c_str());
  std::fflush(stderr);
}

}  // namespace quill::download

#pragma once
// Diagnostic lines: plain text and a line feed, flushed at once so they interleave in order.
#include <cstdio>
#include <string>

namespace quill::install {

inline void out_line(const std::string& s) {
  std::fprintf(stdout, "%s\n", s.c_str());
  std::fflush(stdout);
}
inline void err_line(const std::string& s) {
  std::fprintf(stderr, "%s\n", s.c_str());
  std::fflush(stderr);
}

}  // namespace quill::install

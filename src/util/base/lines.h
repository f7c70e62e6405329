#pragma once
// Diagnostic lines: one whole line per write, flushed at once, so lines from the main thread,
// download workers and tasks keep their order and never interleave mid-line.
#include <cstdio>
#include <string>
#include <string_view>

namespace quill {

inline void write_line(std::FILE* to, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}
inline void out_line(std::string_view text) { write_line(stdout, text); }
inline void err_line(std::string_view text) { write_line(stderr, text); }

}  // namespace quill

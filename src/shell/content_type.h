/*
 * Maps a file name to a MIME type by its last extension, ignoring case, and falls back to
 * application/octet-stream when the extension is missing or unknown. is_script_path asks the same
 * table, so an extension added there as JavaScript also counts as a script.
 */
#pragma once
// Content types of the files the application origin serves, by file name. Shared by the asset
// generator (which stores the type with each entry) and its tests.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace quill::shell {

inline std::string_view content_type_for(std::string_view path) {
  // A new entry needs the count raised too, or the array does not compile. Keys stay lower case,
  // as only the path's side is folded.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".xml", "application/xml"},
      {".pdf", "application/pdf"},
      {".dat", "application/octet-stream"},
      {".dll", "application/octet-stream"},
      {".wat", "text/plain; charset=utf-8"},
      {".symbols", "text/plain; charset=utf-8"},
  }};
  // The folder part goes first, so that a dot in it is not taken for an extension: "v1.2/LICENSE"
  // leaves "LICENSE", which has none.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".html" alone is served as plain
  // bytes.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  // "app.min.JS" gives ".JS", which matches ".js" below.
  std::string_view ext = name.substr(dot);
  for (const auto& [e, type] : kTypes) {
    if (e.size() == ext.size() &&
        std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
        }))
      return type;
  }
  return "application/octet-stream";
}

// Script files get a content-security hash in the asset table.
inline bool is_script_path(std::string_view path) {
  auto ct = content_type_for(path);
  return ct.starts_with("text/javascript");
}

}  // namespace quill::shell

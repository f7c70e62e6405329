// The layout configurator's override file: opaque JSON text, stored byte for byte.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "manifest/dirs.h"
#include "print_and_play/commands.h"
#include "print_and_play/texts.h"
#include "util/base/files.h"
#include "util/base/text.h"
#include "util/json/read.h"

namespace fs = std::filesystem;

namespace quill::print_and_play {

// Keeps one text file under the persistent cache directory: save checks and replaces it, load
// hands its text back, clear removes it. They share no state but this path, worked out anew on
// each call, so a load sees what the last successful save or clear left.
fs::path layout_config_path() {
  return manifest::persistent_cache_dir() / "print-and-play" / "text-layouts.json";
}

Result<std::optional<std::string>> print_and_play_load_layout_config() {
  const fs::path path = layout_config_path();
  std::error_code ec;
  // No file is a normal answer, none rather than an error; with `ec` passed, a failing status call
  // does not throw.
  if (!fs::exists(fs::status(path, ec))) return std::optional<std::string>();
  auto text = read_file(path);
  if (!text) return err(texts::with(texts::kReadLayoutFailed, text.error()));
  // Only the encoding is checked here: text that is no JSON is still returned.
  if (!is_valid_utf8(*text)) return err(texts::with(texts::kReadLayoutFailed, texts::kNotUtf8));
  return std::optional<std::string>(std::move(*text));
}

// The parsed value serves the check alone; the given text is written, so spacing and key order
// survive.
Status print_and_play_save_layout_config(const std::string& config_json) {
  // Checked before anything on disk is touched.
  if (auto parsed = json::read<nlohmann::json>(config_json); !parsed)
    return err(texts::with(texts::kInvalidLayoutJson, parsed.error()));
  const fs::path path = layout_config_path();
  const fs::path dir = path.parent_path();
  if (dir.empty()) return err(std::string(texts::kNoLayoutDir));
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec))) {
    // The status call can leave its not-found error in `ec`.
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return err(texts::with(texts::kCreateLayoutDirFailed, os_error_text(ec.value())));
  }
  // Written to a sibling and renamed over, so a failed save leaves the previous override.
  if (Status st = write_file_atomic(path, config_json); !st)
    return err(texts::with(texts::kWriteLayoutFailed, st.error()));
  return {};
}

Status print_and_play_clear_layout_config() {
  // ENOENT counts as success, so clearing twice, or before any save, is no failure.
  if (::unlink(layout_config_path().c_str()) != 0 && errno != ENOENT)
    return err(texts::with(texts::kClearLayoutFailed, os_error_text(errno)));
  return {};
}

}  // namespace quill::print_and_play

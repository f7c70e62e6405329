/*
 * Builds the JSON payload of a progress event, emits it, and supplies the figure and the pacing
 * for the events of a streaming download. A record is copied into a private wire struct, written
 * as JSON and sent under one event name. The percentage function keeps no state, while the gate
 * remembers when it last let an event through.
 */
#include "download/progress.h"

#include <algorithm>
#include <cmath>

#include "download/texts.h"
#include "util/json/write.h"

namespace quill::download {
namespace {

// What goes on the wire: the same keys, with null standing for a percentage that is no number.
struct Wire {
  std::string id, game_id, url, filename, install_dir, platform, status;
  std::optional<double> percentage;
  std::string game_name, version;

  static constexpr auto json_record() {
    using json::field;
    return json::record("DownloadProgress", field("id", &Wire::id),
                        field("game_id", &Wire::game_id), field("url", &Wire::url),
                        field("filename", &Wire::filename),
                        field("install_dir", &Wire::install_dir),
                        field("platform", &Wire::platform), field("status", &Wire::status),
                        field("percentage", &Wire::percentage),
                        field("game_name", &Wire::game_name), field("version", &Wire::version));
  }
};

}  // namespace

std::string progress_json(const DownloadProgress& p) {
  // Filled by position: nullopt holds the percentage's place, and two strings swapped here would
  // still compile.
  Wire w{p.id,          p.game_id, p.url, p.filename, p.install_dir, p.platform, p.status,
         std::nullopt, p.game_name, p.version};
  if (std::isfinite(p.percentage)) w.percentage = p.percentage;
  return json::write(w);
}

Status emit_progress(const core::AppHandle& app, const DownloadProgress& p) {
  return app.emit(texts::kEvent, progress_json(p));
}

double download_percentage(std::uint64_t count, std::optional<std::uint64_t> total,
                           std::chrono::steady_clock::duration elapsed) {
  // 50 of 200 bytes gives 25; more bytes than the declared total goes above 100.
  if (total && *total > 0) return double(count) / double(*total) * 100.0;
  auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (s <= 0) return 5.0;
  // Climbs towards 90: 45 after 1 s, 81 after 9 s. Fractions of a second were cut off above.
  return std::min((1.0 - 1.0 / double(s + 1)) * 90.0, 99.0);
}

bool ProgressGate::due(TimePoint now) {
  // A refused call leaves last_ alone, so calls in quick succession can't postpone the next event.
  if (now - last_ < std::chrono::milliseconds(500)) return false;
  last_ = now;
  return true;
}

}  // namespace quill::download

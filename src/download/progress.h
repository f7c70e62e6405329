#pragma once
// The "download-progress" payload, and when and with what percentage a streaming download
// reports.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app.h"
#include "util/base/result.h"

namespace quill::download {

struct DownloadProgress {
  std::string id;
  std::string game_id;
  std::string url;
  std::string filename;
  std::string install_dir;
  std::string platform;
  std::string status;
  double percentage = 0;
  std::string game_name;
  std::string version;
};

// Compact JSON, keys in the order above; a percentage that is not finite is written as null.
std::string progress_json(const DownloadProgress& p);

Status emit_progress(const core::AppHandle& app, const DownloadProgress& p);

// Known total: count / total × 100, not capped. Unknown (none or 0): with s the whole seconds
// elapsed, 5 at s = 0, else min((1 - 1 / (s + 1)) × 90, 99).
double download_percentage(std::uint64_t count, std::optional<std::uint64_t> total,
                           std::chrono::steady_clock::duration elapsed);

// At most one "downloading" event per 500 ms while the body streams.
class ProgressGate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit ProgressGate(TimePoint start) : start_(start), last_(start) {}
  // True when an event is due at `now`; the event then counts as sent.
  bool due(TimePoint now);
  TimePoint start() const { return start_; }

 private:
  TimePoint start_;
  TimePoint last_;
};

}  // namespace quill::download

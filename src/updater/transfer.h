#pragma once
// The updater's two requests, the feed and the artifact: https only, redirects included (each
// hop is walked here and must stay on https), every wait bounded, and bodies capped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::updater {

struct TransferLimits {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds head{20000};  // until the response head
  std::chrono::milliseconds read{20000};  // each wait for more of the body
  std::chrono::milliseconds feed_total{30000};
  std::uint64_t feed_bytes = 1 << 20;
  // The launcher is one executable of some tens of MiB; anything far beyond is not ours.
  std::uint64_t artifact_bytes = std::uint64_t{512} << 20;
  // The artifact also fails when fewer than low_speed_bytes a second arrive over a whole
  // low_speed_window, and when it has not ended by deadline_base plus its size (declared, else
  // the cap) at deadline_rate bytes a second: a trickling server cannot hold the player. Times
  // are read from quill::clock().
  std::uint64_t low_speed_bytes = 4096;
  std::chrono::milliseconds low_speed_window{30000};
  std::chrono::milliseconds deadline_base{60000};
  std::uint64_t deadline_rate = 32 * 1024;
  int redirects = 10;
  // Test builds: only hosts the HTTP client's test seam routes to loopback are asked, so a test
  // launcher never reaches for the outside network.
  bool routed_hosts_only = false;
};

Result<std::string> fetch_feed(std::string_view url, const TransferLimits& limits);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// The artifact's bytes, held in memory: nothing of it touches the disk before it verifies.
Result<std::string> download_artifact(std::string_view url, const TransferLimits& limits,
                                      const DownloadEvents& events);

}  // namespace quill::updater

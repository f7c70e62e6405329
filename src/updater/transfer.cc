/*
 * Fetches the update feed and the update artifact over https into memory, within limits of size
 * and time. Both go through get_https, which follows redirects itself and hands the final response
 * to two callbacks. A callback that wants to end the transfer writes its reason into the shared
 * string `stop` and returns false; get_https then reports that text instead of the transport's
 * error. The feed is bounded by one time-out per request, the artifact by a Pace object that lives
 * through all redirects and judges each piece.
 */
#include "updater/transfer.h"

#include <algorithm>

#include "updater/texts.h"
#include "util/base/clock.h"
#include "util/http/client.h"
#include "util/http/testing.h"
#include "util/url/url.h"

namespace quill::updater {
namespace {

bool is_clean_location(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

// Whether the test seam sends this URL's host and port to a loopback server.
bool routed(const url::Url& u) {
  // The closing colon ends the port, so a route for port 4430 does not match a URL on port 443.
  std::string prefix = u.hostname() + ":" + std::to_string(u.port_or_default().value_or(443)) + ":";
  for (const auto& route : http::testing::detail::snapshot().connect_to)
    if (route.starts_with(prefix)) return true;
  return false;
}

// Walks the redirects by hand and streams the final response's body to on_chunk. The final
// response's head goes to on_head first; when either says stop, the error is `stop` as they
// left it.
Status get_https(std::string_view start, const TransferLimits& limits, bool whole_bounded,
                 const http::HeadHandler& on_head, const http::ChunkHandler& on_chunk,
                 std::string_view what, const std::string& stop) {
  auto current = url::Url::parse(start);
  if (!current || current->scheme() != "https") return err(texts::not_https(start));
  // With a limit of 2, hops 0 and 1 may redirect and a redirect on hop 2 is refused, so at most
  // three requests are sent.
  for (int hop = 0;; ++hop) {
    // Inside the loop so that a redirect's target is tested like the first address.
    if (limits.routed_hosts_only && !routed(*current)) return err(texts::not_routed(current->href()));
    http::Request r;
    r.url = current->href();
    r.redirects = http::RedirectPolicy::none();
    r.connect_timeout = limits.connect;
    r.head_timeout = limits.head;
    r.read_timeout = limits.read;
    if (whole_bounded) r.timeout = limits.feed_total;

    bool redirect = false;
    std::optional<std::string> location;
    auto head = [&](int status, const http::Headers& headers, std::optional<std::uint64_t> length) {
      if (status >= 300 && status <= 399) {
        redirect = true;
        location = headers.get("Location");
        return false;  // a redirect's body is never read
      }
      return on_head(status, headers, length);
    };
    auto sent = http::send_streaming(r, head, on_chunk);
    // Looked at before `sent`, because the head callback returned false on purpose and that is no
    // failure of the transfer.
    if (redirect) {
      if (hop == limits.redirects) return err(std::string(texts::kTooManyRedirects));
      if (!location || !is_clean_location(*location)) return err(std::string(texts::kRedirectWithoutTarget));
      // A relative Location is resolved against the address that sent it, and the result must be
      // https again.
      auto next = url::Url::parse(*location, &*current);
      if (!next) return err(std::string(texts::kRedirectWithoutTarget));
      if (next->scheme() != "https") return err(texts::redirect_refused(next->href()));
      current = std::move(next);
      continue;
    }
    if (!sent.ok()) {
      if (sent.failure().is_aborted() && !stop.empty()) return err(stop);
      return err(texts::transfer_failed(what, sent.error()));
    }
    return {};
  }
}

// The artifact's time rules, tested as each piece arrives; the read time-out bounds the wait
// for the next one, so a server that sends nothing is caught there.
class Pace {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // Keeps a reference to the limits, which must outlive it. The clock starts here, so redirects
  // count towards the deadline. start_ is declared before window_start_, which is set from it.
  explicit Pace(const TransferLimits& limits)
      : limits_(limits), start_(quill::clock().mono_now()), window_start_(start_), deadline_(limits.deadline_base) {}

  // The response's head has come: from now on the deadline counts the size too.
  std::optional<std::string> sized(std::optional<std::uint64_t> length) {
    Time now = quill::clock().mono_now();
    if (now - start_ > deadline_) return texts::past_deadline(deadline_);
    // Without a length the largest allowed size is assumed. At 100000 bytes a second, 50000000
    // bytes add 50000000 * 1000 / 100000 = 500000 ms to the deadline; max keeps a rate of 0 from
    // dividing by zero.
    std::uint64_t bytes = length.value_or(limits_.artifact_bytes);
    deadline_ += std::chrono::milliseconds(bytes * 1000 / std::max<std::uint64_t>(limits_.deadline_rate, 1));
    // The wait for the head does not count as slow transfer.
    window_start_ = now;
    window_bytes_ = 0;
    return std::nullopt;
  }

  std::optional<std::string> arrived(std::size_t n) {
    Time now = quill::clock().mono_now();
    if (now - start_ > deadline_) return texts::past_deadline(deadline_);
    window_bytes_ += n;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_start_);
    if (elapsed < limits_.low_speed_window) return std::nullopt;
    // Compares rates without division, over the time that really passed: 11000 bytes in 12000 ms
    // against a floor of 1000 a second is 11000000 < 12000000, too slow.
    if (window_bytes_ * 1000 < limits_.low_speed_bytes * static_cast<std::uint64_t>(elapsed.count()))
      return texts::too_slow(limits_.low_speed_bytes, limits_.low_speed_window);
    window_start_ = now;
    window_bytes_ = 0;
    return std::nullopt;
  }

 private:
  const TransferLimits& limits_;
  Time start_, window_start_;
  std::chrono::milliseconds deadline_;
  std::uint64_t window_bytes_ = 0;
};

}  // namespace

Result<std::string> fetch_feed(std::string_view url, const TransferLimits& limits) {
  std::string body, stop;
  auto on_head = [&](int st, const http::Headers&, std::optional<std::uint64_t> length) {
    // An error page is not read at all.
    if (st < 200 || st > 299) {
      stop = texts::http_status(texts::kFeed, http::status_text(st));
      return false;
    }
    if (length && *length > limits.feed_bytes) {
      stop = texts::too_large(texts::kFeed, limits.feed_bytes);
      return false;
    }
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > limits.feed_bytes) {
      stop = texts::too_large(texts::kFeed, limits.feed_bytes);
      return false;
    }
    body.append(chunk);
    return true;
  };
  if (Status s = get_https(url, limits, true, on_head, on_chunk, texts::kFeed, stop); !s)
    return err(s.error());
  return body;
}

Result<std::string> download_artifact(std::string_view url, const TransferLimits& limits,
                                      const DownloadEvents& events) {
  std::string body, stop;
  std::optional<std::uint64_t> declared;
  Pace pace(limits);
  auto on_head = [&](int st, const http::Headers&, std::optional<std::uint64_t> length) {
    if (st < 200 || st > 299) {
      stop = texts::http_status(texts::kArtifact, http::status_text(st));
      return false;
    }
    if (length && *length > limits.artifact_bytes) {
      stop = texts::too_large(texts::kArtifact, limits.artifact_bytes);
      return false;
    }
    if (auto late = pace.sized(length)) {
      stop = std::move(*late);
      return false;
    }
    declared = length;
    // Reserved only after the size check above, so a huge declared length cannot ask for that much
    // memory.
    if (length) body.reserve(static_cast<std::size_t>(*length));
    if (events.started) events.started(length);
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    // More bytes than declared stop the transfer too, and the message then names the declared
    // length.
    std::uint64_t cap = declared ? std::min(*declared, limits.artifact_bytes) : limits.artifact_bytes;
    if (body.size() + chunk.size() > cap) {
      stop = texts::too_large(texts::kArtifact, cap);
      return false;
    }
    body.append(chunk);
    if (events.progress) events.progress(chunk.size());
    if (auto slow = pace.arrived(chunk.size())) {
      stop = std::move(*slow);
      return false;
    }
    return true;
  };
  if (Status s = get_https(url, limits, false, on_head, on_chunk, texts::kArtifact, stop); !s)
    return err(s.error());
  // A body with no declared length has nothing to compare with, and its end is taken as complete.
  // `finished` fires only after this test.
  if (declared && body.size() != *declared) return err(texts::short_body(body.size(), *declared));
  if (events.finished) events.finished();
  return body;
}

}  // namespace quill::updater

/*
 * Zips the game with its version text and hashes the result, then streams archive bytes to a
 * client at a controlled speed. Streams::serve only installs a content provider on the response;
 * the body is produced later, when the HTTP server calls it. The waits between pieces all go
 * through pause, so stop cuts every running stream short. Streams must outlive the responses it
 * serves.
 */
#include "fakes/firm_builds.h"

#include <algorithm>

#include "fakes/test_support.h"
#include "patch/archive_builder.h"
#include "util/base/encoding.h"

namespace quill::fakes {
namespace {

constexpr int kPacedPieces = 8;
constexpr std::chrono::milliseconds kPacedGap{150};
constexpr std::chrono::milliseconds kPacedHold{800};
constexpr std::size_t kTricklePiece = 1024;
constexpr std::chrono::milliseconds kTrickleGap{100};
constexpr std::chrono::seconds kTrickleBound{120};

}  // namespace

FirmBuild make_game_build(const std::string& game_binary, const std::string& version) {
  std::string zip = quill::testing::zip_bytes(
      {{"bin/game", slurp(game_binary), 0100755}, {"data/version.txt", version + "\n"}});
  FirmBuild b;
  // Hashed before the move below, which may leave zip empty.
  b.digest = "sha256:" + hex_lower(sha256(zip));
  b.zip = std::make_shared<const std::string>(std::move(zip));
  return b;
}

bool Streams::pause(std::chrono::milliseconds ms) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, ms, [this] { return stopping_; });
}

void Streams::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void Streams::serve(httplib::Response& res, std::shared_ptr<const std::string> bytes, Delivery how) {
  // Chunked on purpose: without a length the launcher reads the body's end as its own step.
  if (how == Delivery::paced) {
    // Rounds up so that at most eight pieces go out: 801 bytes give 101 per piece, seven full ones
    // and a last one of 94.
    const std::size_t piece = std::max<std::size_t>(1, (bytes->size() + kPacedPieces - 1) / kPacedPieces);
    res.set_chunked_content_provider(
        "application/zip", [this, bytes, piece](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= bytes->size()) {
            if (!pause(kPacedHold)) return false;
            sink.done();
            return true;
          }
          if (offset > 0 && !pause(kPacedGap)) return false;
          std::size_t n = std::min(piece, bytes->size() - offset);
          return sink.write(bytes->data() + offset, n);
        });
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kTrickleBound;
  res.set_chunked_content_provider(
      "application/zip", [this, until](std::size_t, httplib::DataSink& sink) {
        static const std::string filler(kTricklePiece, '\0');
        // Returning false without sink.done() breaks the body off, so the client never sees a
        // complete download.
        if (std::chrono::steady_clock::now() >= until || !pause(kTrickleGap)) return false;
        return sink.write(filler.data(), filler.size());
      });
}

}  // namespace quill::fakes

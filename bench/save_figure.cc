// How long a command waits behind the save of a big print-and-play document. The page hands
// the PDF over piece by piece, at the pace the export makes its pages, and every command the
// page calls meanwhile queues on the same lane as the pieces: the longest piece, the last one
// with its flush included, is the longest any of them waits. The anchor writes the same pieces
// at the same pace with plain write(2) calls, then fsync and rename, as a plain writer would.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "figures.h"
#include "measure.h"
#include "print_and_play/commands.h"
#include "util/base/encoding.h"

namespace bench {
namespace fs = std::filesystem;
namespace {

// The 1000-card deck: 112 pages, 102 MB, made in 8.4 s on a quiet host.
constexpr int kPieces = 112;
constexpr std::size_t kPieceBytes = 913'757;
constexpr auto kPace = std::chrono::milliseconds(75);

// Calls the command as the page does, one piece after the answer to the one before.
double save_through_lane(const std::vector<std::string>& pieces) {
  double worst = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kPieces; ++i) {
    std::this_thread::sleep_until(start + i * kPace);
    quill::core::InvokeMessage msg;
    msg.command = "save_print_and_play_pdf";
    msg.payload = nlohmann::json{{"fileName", "print-and-play-Thousand"},
                                 {"pdfBase64", pieces[i]},
                                 {"piece", i == 0 ? "first" : i + 1 == kPieces ? "last" : "next"}};
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    msg.resolver = quill::core::Resolver([&](quill::core::Answer a) {
      if (!a.ok) {
        std::fprintf(stderr, "bench: the save failed: %s\n", a.value.c_str());
        std::exit(1);
      }
      std::lock_guard lock(mu);
      done = true;
      cv.notify_one();
    });
    const auto t = Clock::now();
    quill::app::dispatch_command(std::move(msg));
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
    worst = std::max(worst, 1000 * seconds_since(t));
  }
  return worst;
}

double save_plainly(const std::vector<std::string>& bytes, const fs::path& dir) {
  const fs::path tmp = dir / ".print-and-play-Thousand.pdf.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "bench: cannot write %s\n", tmp.c_str());
    std::exit(1);
  }
  double worst = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kPieces; ++i) {
    std::this_thread::sleep_until(start + i * kPace);
    const auto t = Clock::now();
    if (::write(fd, bytes[i].data(), bytes[i].size()) != static_cast<ssize_t>(bytes[i].size())) {
      std::fprintf(stderr, "bench: cannot write %s\n", tmp.c_str());
      std::exit(1);
    }
    if (i + 1 == kPieces) {
      ::fsync(fd);
      ::rename(tmp.c_str(), (dir / "print-and-play-Thousand.pdf").c_str());
      int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(d);
      ::close(d);
    }
    worst = std::max(worst, 1000 * seconds_since(t));
  }
  ::close(fd);
  return worst;
}

}  // namespace

void pdf_save_figure(const fs::path& work, int runs) {
  const fs::path ours_dir = work / "save-ours", anchor_dir = work / "save-anchor";
  quill::print_and_play::testing::set_known_folders(
      quill::print_and_play::testing::KnownFolders{ours_dir, std::nullopt});
  std::mt19937 random(7);
  std::vector<std::string> bytes(kPieces), pieces(kPieces);
  for (int i = 0; i < kPieces; ++i) {
    bytes[i].resize(kPieceBytes);
    for (char& c : bytes[i]) c = static_cast<char>(random());
    pieces[i] = quill::base64_encode(bytes[i]);
  }
  auto prepare = [&] {
    remove_output(ours_dir);
    remove_output(anchor_dir);
    fs::create_directories(ours_dir);
    fs::create_directories(anchor_dir);
  };
  auto ours = [&] {
    double worst = save_through_lane(pieces);
    std::error_code ec;
    if (fs::file_size(ours_dir / "print-and-play-Thousand.pdf", ec) != kPieces * kPieceBytes) {
      std::fprintf(stderr, "bench: the saved document is not whole\n");
      std::exit(1);
    }
    return worst;
  };
  auto p = alternate(runs, prepare, ours, [&] { return save_plainly(bytes, anchor_dir); });
  report_wait("command wait while a 102 MB PDF is saved in 112 pieces, one every 75 ms",
              "write(2) each piece, then fsync and rename", p.ours, p.anchor);
  quill::print_and_play::testing::set_known_folders(std::nullopt);
}

}  // namespace bench

// The progress payload, its schedule and formula, the archive stream, digests and the registry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "download/archive_stream.h"
#include "download/digest.h"
#include "download/progress.h"
#include "download/registry.h"
#include "download/texts.h"
#include "fixture.h"
#include "util/base/encoding.h"

namespace quill::download {
namespace {
using namespace std::chrono_literals;
using test::slurp;
namespace fs = std::filesystem;

TEST(ProgressPayload, KeysInOrderAndNonFiniteAsNull) {
  // The fields are filled by position and most are strings, so swapping two of them would still
  // compile. The expected text below is what would catch it.
  DownloadProgress p{"id1", "g", "u", "f.zip", "/d", "linux", "downloading", 12.5, "G", "1.0"};
  EXPECT_EQ(progress_json(p),
            R"({"id":"id1","game_id":"g","url":"u","filename":"f.zip","install_dir":"/d",)"
            R"("platform":"linux","status":"downloading","percentage":12.5,"game_name":"G",)"
            R"("version":"1.0"})");
  DownloadProgress sparse;
  sparse.id = "x";
  sparse.status = "cancelled";
  EXPECT_EQ(progress_json(sparse),
            R"({"id":"x","game_id":"","url":"","filename":"","install_dir":"","platform":"",)"
            R"("status":"cancelled","percentage":0.0,"game_name":"","version":""})");
  // JSON has no way to write NaN or infinity, so both must become null to keep the payload
  // parsable.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    sparse.percentage = bad;
    EXPECT_NE(progress_json(sparse).find(R"("percentage":null)"), std::string::npos);
  }
}

// With a total the value is 100 * count / total, so 50 of 200 gives 25. Without one it follows
// whole elapsed seconds s: 5 while s is 0, then 90 - 90 / (s + 1). At 1500 ms s is 1, giving 45,
// and at 3000 ms it is 3, giving 67.5.
TEST(ProgressFormula, KnownAndUnknownTotals) {
  struct Case {
    std::uint64_t count;
    std::optional<std::uint64_t> total;
    std::chrono::milliseconds elapsed;
    double want;
  } cases[] = {
      {50, 200, 0ms, 25},       {300, 200, 0ms, 150},  // not capped
      {10, std::nullopt, 500ms, 5}, {10, 0, 999ms, 5},  // 0 counts as unknown
      {10, std::nullopt, 1000ms, 45}, {10, std::nullopt, 1500ms, 45},
      {10, std::nullopt, 2000ms, 60}, {10, std::nullopt, 3000ms, 67.5},
      {10, std::nullopt, 9000ms, 81}, {10, std::nullopt, 100000ms, 90 - 90.0 / 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed.count()) + "ms");
    EXPECT_DOUBLE_EQ(download_percentage(c.count, c.total, c.elapsed), c.want);
  }
}

TEST(ProgressGate, AtMostOncePer500ms) {
  auto t0 = std::chrono::steady_clock::time_point(1000s);
  // The gate counts from its start time, so nothing is due at 0 ms.
  ProgressGate gate(t0);
  // The steps share one gate, so their order matters. The report at 5000 ms restarts the interval,
  // and the ones missed since 1000 ms aren't made up for at 5001 ms.
  struct Step {
    std::chrono::milliseconds at;
    bool due;
  } steps[] = {{0ms, false}, {499ms, false}, {500ms, true}, {600ms, false},
               {999ms, false}, {1000ms, true}, {5000ms, true}, {5001ms, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at.count());
    EXPECT_EQ(gate.due(t0 + s.at), s.due);
  }
}

class ArchiveStreamTest : public test::DownloadFixture {};

TEST_F(ArchiveStreamTest, ReportsOnTheClockHashesAndStopsOnCancel) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  fs::path path = root_ / "a.zip";
  std::vector<double> seen;
  // No total is given, so the percentages come from the manual clock and are the same on each run.
  ArchiveStream s(path, flag, std::nullopt, ProgressGate(clock_->mono_now()),
                  [&](double pct) { seen.push_back(pct); });
  ASSERT_TRUE(s.create());
  // Pieces arrive 250 ms apart: only every other one may report.
  std::string all;
  for (int i = 0; i < 14; ++i) {
    // Each piece has its own letter, so a lost or swapped piece changes the file and the digest.
    std::string piece(8192, char('a' + i));
    ASSERT_TRUE(s.write(piece));
    all += piece;
    // The clock moves after the write, so piece i is written at i * 250 ms.
    clock_->advance(250ms);
  }
  // Reports fall at 500, 1000, 1500, 2000, 2500 and 3000 ms. The last piece comes at 3250 ms, too
  // soon for a seventh.
  const std::vector<double> want{5, 45, 45, 60, 60, 67.5};
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(seen[i], want[i], 1e-9) << i;
  ASSERT_TRUE(s.close());
  EXPECT_EQ(s.count(), all.size());
  EXPECT_EQ(slurp(path), all);
  EXPECT_EQ(s.digest(), sha256(all));

  // Reuses the path of the finished file and passes no report callback.
  ArchiveStream cancelled(path, flag, 100, ProgressGate(clock_->mono_now()), nullptr);
  ASSERT_TRUE(cancelled.create());
  ASSERT_TRUE(cancelled.write("first"));
  flag->store(true);
  // The flag is noticed by the next write, which refuses its piece, so the count stays at the 5
  // bytes of "first".
  EXPECT_FALSE(cancelled.write("more"));
  EXPECT_EQ(cancelled.state(), ArchiveStream::State::Cancelled);
  EXPECT_EQ(cancelled.count(), 5u);
  // Called without a close before it, and the partial file must still be gone.
  ASSERT_TRUE(cancelled.discard());
  EXPECT_FALSE(fs::exists(path));
}

// Many more blocks than the stream keeps in memory, in pieces that never line up with a block:
// every byte lands once and in order, and the digest covers exactly them, once closed.
TEST_F(ArchiveStreamTest, ABodyLongerThanItsBuffersArrivesWholeAndHashed) {
  fs::path path = root_ / "big.zip";
  ArchiveStream s(path, nullptr, std::nullopt, ProgressGate(clock_->mono_now()), nullptr);
  ASSERT_TRUE(s.create());
  std::string all;
  std::uint32_t x = 7;
  // One hundred pieces of each size come to 8,192,400 bytes, above the 6 MiB checked below. Sizes
  // one off a power of two keep shifting where the pieces end.
  for (std::size_t size : {1u, 8191u, 8192u, 65537u, 3u}) {
    for (int i = 0; i < 100; ++i) {
      std::string piece(size, '\0');
      // The unsigned arithmetic wraps by definition and the seed is fixed, so each run writes the
      // same bytes.
      for (auto& c : piece) c = char((x = x * 1103515245u + 12345u) >> 24);
      ASSERT_TRUE(s.write(piece));
      all += piece;
    }
  }
  ASSERT_GT(all.size(), std::size_t(6) << 20);
  // The digest stays empty until close, so a caller must close the stream before comparing it.
  EXPECT_TRUE(s.digest().empty());
  ASSERT_TRUE(s.close());
  EXPECT_EQ(s.count(), all.size());
  EXPECT_EQ(slurp(path), all);
  EXPECT_EQ(s.digest(), sha256(all));
}

TEST_F(ArchiveStreamTest, CreateFailsWhereNoFileCanBe) {
  // The parent directory doesn't exist, and create reports that instead of making it.
  ArchiveStream s(root_ / "missing" / "a.zip", nullptr, std::nullopt,
                  ProgressGate(clock_->mono_now()), nullptr);
  auto made = s.create();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "No such file or directory (os error 2)");
}

TEST_F(ArchiveStreamTest, AWriteFailureSurfacesOnALaterPieceOrAtClose) {
  // On Linux /dev/full opens normally but fails each write with "no space left", so create
  // succeeds and the trouble starts later.
  ArchiveStream s("/dev/full", nullptr, std::nullopt, ProgressGate(clock_->mono_now()), nullptr);
  ASSERT_TRUE(s.create());
  std::string piece(8192, 'x');
  bool stopped = false;
  // Offers up to 8 MiB and stops at the first refusal. Whether a write was refused isn't asserted,
  // since the error may show up only at close.
  for (int i = 0; i < 1024 && !stopped; ++i) stopped = !s.write(piece);
  auto closed = s.close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "No space left on device (os error 28)");
  EXPECT_EQ(s.state(), ArchiveStream::State::WriteFailed);
}

// Hex is accepted in either case and standard base64 with padding, both with or without the sha256
// prefix. 31 and 32 bytes both encode to 44 base64 characters, so the decoded length has to be
// checked as well as the text length.
TEST(Digest, AcceptedFormsAndRefusals) {
  const std::string raw = sha256("build");
  const std::string hex = hex_lower(raw);
  std::string upper = hex;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {hex, true},
      {upper, true},
      {"sha256:" + hex, true},
      {"SHA256:" + upper, true},
      {base64_encode(raw), true},
      {"sha256:" + base64_encode(raw), true},
      {hex.substr(1), false},                 // 63 digits
      {hex + "0", false},
      {"g" + hex.substr(1), false},
      {base64url_encode(raw), false},         // not the standard alphabet with padding
      {"md5:" + hex_lower(raw.substr(0, 16)), false},
      {"sha512:" + hex, false},
      {base64_encode(raw.substr(0, 31)), false},  // 44 characters, 31 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_sha256_digest(c.text);
    EXPECT_EQ(bool(got), c.ok);
    // Every accepted form must yield the same 32 raw bytes.
    if (got) EXPECT_EQ(*got, raw);
    else EXPECT_EQ(got.error(), texts::kDigestUnknown);
  }
}

TEST(Registry, InsertCancelRemove) {
  ActiveDownloads r;
  auto a = std::make_shared<std::atomic<bool>>(false);
  auto b = std::make_shared<std::atomic<bool>>(false);
  r.insert("x", a);
  r.insert("x", b);  // replaces
  // Only the flag now stored under the id is set. The replaced one stays false, so whoever still
  // holds it isn't cancelled.
  EXPECT_TRUE(r.cancel("x"));
  EXPECT_FALSE(a->load());
  EXPECT_TRUE(b->load());
  EXPECT_FALSE(r.cancel("y"));
  r.remove("x");
  // Removing an id that is already gone does nothing.
  r.remove("x");
  EXPECT_EQ(r.size(), 0u);
}

}  // namespace
}  // namespace quill::download

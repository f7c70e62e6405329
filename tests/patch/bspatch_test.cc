/*
 * Builds raw patches by hand and checks what bspatch makes of them, both the error code and the
 * new file. A patch is a run of records, each with a 24-byte control (diff length, extra length,
 * seek) followed by the diff bytes and the extra bytes. Diff bytes are added to old bytes at the
 * current position, extra bytes are copied out, and the seek then moves that position. One table
 * pins the edge rules, one shows that a refusal leaves the output empty, and a simple diff maker
 * drives round trips.
 */
#include "patch/bspatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace quill::patch {
namespace {
using quill::testing::u64le;

// A seek is stored as sign and magnitude, not two's complement: -2 is this bit together with 2.
// The bit alone is a negative zero, which must not move the position.
constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

// One record with its declared lengths given apart from the bytes, so a record can lie.
std::string record(std::uint64_t diff_len, std::uint64_t extra_len, std::uint64_t seek_raw,
                   const std::string& data) {
  return u64le(diff_len) + u64le(extra_len) + u64le(seek_raw) + data;
}
// The honest form: lengths come from the bytes themselves, and the seek is turned into its stored
// sign and magnitude.
std::string record(const std::string& diff, const std::string& extra, std::int64_t seek = 0) {
  std::uint64_t raw = seek < 0 ? (kSign | static_cast<std::uint64_t>(-seek))
                               : static_cast<std::uint64_t>(seek);
  return record(diff.size(), extra.size(), raw, diff + extra);
}

// The naive diff: one record that adds the difference over the common length and ships the
// rest of the new file as extra bytes.
std::string naive_diff(const std::string& old_bytes, const std::string& new_bytes) {
  std::size_t common = std::min(old_bytes.size(), new_bytes.size());
  std::string diff(common, '\0');
  // Subtraction wraps modulo 256, matching the addition in bspatch: from 0xff to 0x01 the stored
  // byte is 0x02.
  for (std::size_t i = 0; i < common; ++i)
    diff[i] = static_cast<char>(static_cast<unsigned char>(new_bytes[i]) -
                                static_cast<unsigned char>(old_bytes[i]));
  // If the new file is no longer than the old one, common equals its size and substr gives an
  // empty string, so the record has no extra bytes.
  return record(diff, new_bytes.substr(common));
}

struct Case {
  const char* name;
  std::string old_bytes;
  std::string patch;
  BspatchError want_error;
  std::string want_out;
};

TEST(Bspatch, EdgeRules) {
  // Zero diff bytes copy old bytes unchanged. The count constructor is needed because a literal of
  // NULs would end at the first one.
  const std::string zeros2(2, '\0');
  const std::string good = record("", "ok");
  // In the negative seek case the first record copies AB and leaves the position at 2, the seek
  // returns it to 0, and AB is copied again. Lengths whose sum wraps, such as 2^64-1 plus 1, are
  // invalid data. 2^60 plus 2^61 still fits in 64 bits, so that case must fail as an unexpected
  // end instead.
  const std::vector<Case> cases = {
      {"empty patch gives empty output", "old", "", BspatchError::kNone, ""},
      {"extra only leaves old untouched", "old", record("", "abc"), BspatchError::kNone, "abc"},
      {"bytes add modulo 256", "\xff", record("\x02", ""), BspatchError::kNone, "\x01"},
      {"diff then extra", "AB", record(std::string("\x01\x01", 2), "!"), BspatchError::kNone,
       "BC!"},
      {"negative seek moves back", "ABCD", record(zeros2, "", -2) + record(zeros2, ""),
       BspatchError::kNone, "ABAB"},
      {"negative zero does not move", "AB", record(1, 0, kSign, std::string(1, '\0')) +
                                                record(std::string(1, '\0'), ""),
       BspatchError::kNone, "AB"},
      {"forward seek skips old bytes", "ABCD", record(std::string(1, '\0'), "", 2) +
                                                   record(std::string(1, '\0'), ""),
       BspatchError::kNone, "AD"},
      {"seek below zero", "ABCD", record(std::string(1, '\0'), "", -2), BspatchError::kInvalidData,
       ""},
      {"seek overflows", "AB",
       record(1, 0, std::numeric_limits<std::int64_t>::max(), std::string(1, '\0')),
       BspatchError::kInvalidData, ""},
      {"one trailing control byte", "AB", good + "x", BspatchError::kUnexpectedEnd, ""},
      {"23 trailing control bytes", "AB", good + std::string(23, 'x'),
       BspatchError::kUnexpectedEnd, ""},
      {"diff past old end", "AB", record(std::string(3, '\0'), ""), BspatchError::kUnexpectedEnd,
       ""},
      {"position past end fails at next record even with no diff", "AB",
       record("", "", 5) + record("", "x"), BspatchError::kUnexpectedEnd, ""},
      {"lengths overflow", "AB", record(~std::uint64_t{0}, 1, 0, ""), BspatchError::kInvalidData,
       ""},
      {"declared data missing", "AB", record(0, 5, 0, "abc"), BspatchError::kUnexpectedEnd, ""},
      // Must fail on the missing bytes, not try to allocate an exabyte first.
      {"huge declared lengths", "AB", record(std::uint64_t{1} << 60, std::uint64_t{1} << 61, 0, ""),
       BspatchError::kUnexpectedEnd, ""},
      {"huge diff length beyond old", "AB", record(std::uint64_t{1} << 62, 0, 0, "xy"),
       BspatchError::kUnexpectedEnd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    BspatchError got = bspatch(c.old_bytes, c.patch, out);
    EXPECT_EQ(got, c.want_error);
    // For refused patches want_out is only a filler; the next test checks that nothing is built.
    if (c.want_error == BspatchError::kNone) {
      EXPECT_EQ(out, c.want_out);
    }
  }
}

// The whole patch is checked before the new file is built, so a patch whose later records
// promise more than it or the old file holds costs nothing.
TEST(Bspatch, RefusesBeforeBuildingAnything) {
  // A valid first record worth 1000 bytes of output. If records were applied as they were read,
  // those bytes would be in out by the time the bad one was met.
  const std::string good = record("", std::string(1000, 'x'));
  struct Refusal {
    const char* name;
    std::string bad;
    BspatchError want;
  };
  const Refusal cases[] = {
      {"declared data beyond the patch", record(0, std::uint64_t{1} << 40, 0, "abc"),
       BspatchError::kUnexpectedEnd},
      {"diff beyond the old file", record(3, 0, 0, "abc"), BspatchError::kUnexpectedEnd},
      {"seek below zero", record(std::string(1, '\0'), "", -5), BspatchError::kInvalidData},
      {"partial control", "x", BspatchError::kUnexpectedEnd},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(bspatch("AB", good + c.bad, out), c.want);
    EXPECT_TRUE(out.empty()) << out.size() << " bytes built";
  }
}

TEST(Bspatch, NaiveDiffRoundTrips) {
  std::string binary;
  // 37 is odd, so any 256 steps in a row pass through every byte value, and 600 bytes cover them
  // all.
  for (int i = 0; i < 600; ++i) binary += static_cast<char>((i * 37 + 11) & 0xff);
  // Longer than the pieces the difference is added in, and not a multiple of them.
  std::string large, changed;
  // A fixed seed and wrapping 32-bit arithmetic give the same bytes on each run.
  std::uint32_t x = 5;
  for (int i = 0; i < 200003; ++i) large += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  // The difference from c to c * 3 + 1 is 2c + 1, which is odd modulo 256 and so never zero. A
  // stretch left without its difference added would therefore show up.
  for (char c : large) changed += static_cast<char>(c * 3 + 1);
  struct Pair {
    std::string old_bytes, new_bytes;
  };
  // The pair with an empty new file still yields one record, 24 control bytes with both lengths
  // zero, unlike the empty patch in the edge table. The pair with an empty old file is all extra
  // bytes.
  const std::vector<Pair> pairs = {
      {"version 1 of the game", "version 2 of the game, now longer"},
      {binary, binary.substr(100) + "tail"},
      {large, changed + "more"},
      {"something", ""},
      {"", "created from nothing"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.new_bytes.size());
    std::string out;
    ASSERT_EQ(bspatch(p.old_bytes, naive_diff(p.old_bytes, p.new_bytes), out),
              BspatchError::kNone);
    EXPECT_EQ(out, p.new_bytes);
  }
}

}  // namespace
}  // namespace quill::patch

/*
 * Runs one table of texts through both RFC 3339 readers, parse_rfc3339 and parse_rfc3339_strict,
 * and compares the instants as nanoseconds since the epoch. Each row holds one expected value per
 * reader, so a text that only the relaxed one accepts has a number and then no value. Fractions of
 * nine digits match only where system_clock counts in nanoseconds, as it does in libstdc++.
 */
#include "util/base/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace quill {
namespace {

using std::chrono::nanoseconds;

constexpr std::int64_t kNs = 1'000'000'000;
constexpr std::int64_t k20240301 = 1709296496;  // 2024-03-01T12:34:56Z

struct Case {
  std::string text;
  std::optional<std::int64_t> relaxed;  // nanoseconds since the epoch, or no instant
  std::optional<std::int64_t> strict;
};

// Keeps "no instant" apart from the number 0, which is a real result: the epoch itself.
std::optional<std::int64_t> ns(std::optional<std::chrono::system_clock::time_point> t) {
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<nanoseconds>(t->time_since_epoch()).count();
}

TEST(Rfc3339, ParsesInstantsAndRejectsTheRest) {
  // The offset is subtracted to reach UTC: 13:34:56+01:00 and 07:04:56-05:30 are both 12:34:56,
  // hence T. With +23:59 the date moves as well: 00:30 on 1 March becomes 00:31 on 29 February,
  // 1709164800 + 1860 = 1709166660.
  const auto T = k20240301 * kNs;
  const std::nullopt_t no = std::nullopt;
  // Second 60 is counted as one past 59, so the leap second of 2016 equals midnight of 1 January
  // 2017, 1483228800. 2000 is a leap year, being divisible by 400, and 1900 is not. A signed
  // 64-bit count of nanoseconds reaches about 292 years either side of 1970: the end of 2261 still
  // fits, while the years 1000 and 9999 must be refused and not wrap round.
  const Case cases[] = {
      // the plain form, in every spelling both readers accept
      {"2024-03-01T12:34:56Z", T, T},
      {"2024-03-01t12:34:56z", T, T},
      {"2024-03-01 12:34:56Z", T, T},
      {"2024-03-01T13:34:56+01:00", T, T},
      {"2024-03-01T07:04:56-05:30", T, T},
      {"2024-03-01T12:34:56-00:00", T, T},
      {"2024-03-01 18:30:00+01:00", 1709314200 * kNs, 1709314200 * kNs},
      {"1970-01-01T00:00:00Z", 0, 0},
      {"1969-12-31T23:59:59Z", -kNs, -kNs},
      {"2024-03-01T00:30:00+23:59", 1709166660 * kNs, 1709166660 * kNs},
      // fractions: any number of digits, nanoseconds kept, the rest dropped
      {"2024-03-01T12:34:56.5Z", T + 500'000'000, T + 500'000'000},
      {"2024-03-01T12:34:56.000001Z", T + 1'000, T + 1'000},
      {"2024-03-01T12:34:56.123456789Z", T + 123'456'789, T + 123'456'789},
      {"2024-03-01T12:34:56.1234567899999Z", T + 123'456'789, T + 123'456'789},
      {"2024-03-01T12:34:56.Z", no, no},
      {"2024-03-01T12:34:56,5Z", no, no},
      // what only the manifest reader allows
      {"2024-03-01T12:34:56 Z", T, no},
      {"2024-03-01T13:34:56   +01:00", T, no},
      {"2024-03-01T12:34:56UTC", T, no},
      {"2024-03-01T12:34:56 uTc", T, no},
      {"2024-03-01T13:34:56+0100", T, no},
      {"2024-03-01T12:34:56Z  ", T, no},
      {"2024-03-01T12:34:56Z\n\t", T, no},
      // leap second: one past :59
      {"2016-12-31T23:59:60Z", 1483228800 * kNs, 1483228800 * kNs},
      {"2016-12-31T23:59:60.25Z", 1483228800 * kNs + 250'000'000, 1483228800 * kNs + 250'000'000},
      // calendar
      {"2024-02-29T00:00:00Z", 1709164800 * kNs, 1709164800 * kNs},
      {"2000-02-29T23:59:59Z", 951868799 * kNs, 951868799 * kNs},
      {"2023-02-29T00:00:00Z", no, no},
      {"1900-02-29T00:00:00Z", no, no},
      {"2024-04-31T00:00:00Z", no, no},
      {"2024-13-01T00:00:00Z", no, no},
      {"2024-00-10T00:00:00Z", no, no},
      {"2024-01-00T00:00:00Z", no, no},
      // fields out of range or malformed
      {"2024-03-01T24:00:00Z", no, no},
      {"2024-03-01T12:60:00Z", no, no},
      {"2024-03-01T12:00:61Z", no, no},
      {"2024-03-01T12:00:00+24:00", no, no},
      {"2024-03-01T12:00:00+01:60", no, no},
      {"2024-03-01T12:00:00+1:00", no, no},
      {"2024-03-01T12:00:00+01", no, no},
      {"2024-3-01T12:00:00Z", no, no},
      {"20240301T120000Z", no, no},
      {"2024-03-01T12:34Z", no, no},
      {"2024-03-01", no, no},
      {"2024-03-01T12:34:56", no, no},          // no offset
      {"2024-03-01_12:34:56Z", no, no},
      {" 2024-03-01T12:34:56Z", no, no},
      {"2024-03-01T12:34:56Zjunk", no, no},
      {"2024-03-01T12:34:56+01:00:00", no, no},
      {"", no, no},
      // outside what the clock can hold
      {"9999-12-31T23:59:59Z", no, no},
      {"1000-01-01T00:00:00Z", no, no},
      {"2261-12-31T23:59:59Z", 9214646399 * kNs, 9214646399 * kNs},
  };
  // Both readers see every row, so a new row needs an expectation for each.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ns(parse_rfc3339(c.text)), c.relaxed);
    EXPECT_EQ(ns(parse_rfc3339_strict(c.text)), c.strict);
  }
}

}  // namespace
}  // namespace quill

/*
 * Checks the form and spread of random values, as their content cannot be predicted: UUIDs
 * character by character and for repeats, hex and bytes by length, unit values by range.
 */
#include "util/base/random.h"

#include <gtest/gtest.h>

#include <set>

namespace quill {
namespace {

TEST(Random, UuidIsVersion4InLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = uuid_v4();
    SCOPED_TRACE(u);
    ASSERT_EQ(u.size(), 36u);
    for (std::size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(u[k], '-');
      else
        EXPECT_TRUE((u[k] >= '0' && u[k] <= '9') || (u[k] >= 'a' && u[k] <= 'f'));
    }
    EXPECT_EQ(u[14], '4');
    // The top two bits of this digit are fixed at 10, which leaves 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Random, HexAndBytesHaveTheAskedLength) {
  EXPECT_EQ(random_bytes(0).size(), 0u);
  EXPECT_EQ(random_bytes(33).size(), 33u);
  std::string h = random_hex(16);
  EXPECT_EQ(h.size(), 32u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two equal draws of 128 random bits are too unlikely to make this fail by chance.
  EXPECT_NE(random_hex(16), random_hex(16));
}

TEST(Random, UnitStaysInHalfOpenRange) {
  // Both start at the wrong end, so the first draw sets them.
  double lo = 1, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    double v = random_unit();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Not a statistics test: only catches a source stuck in one corner.
  EXPECT_LT(lo, 0.1);
  EXPECT_GT(hi, 0.9);
}

}  // namespace
}  // namespace quill

// Semantic versions: what parses, and precedence with pre-releases.
#include <gtest/gtest.h>

#include "updater/semver.h"

namespace quill::updater {
namespace {

// Checks version parsing and ordering through tables of strings. Each pair is parsed, compared in
// both directions and reduced to -1, 0 or 1 by this helper, so the tests rely on the sign of
// `compare` and not on its size. A second table holds texts that the parser must refuse.
int sign(int v) { return (v > 0) - (v < 0); }

struct Order {
  const char* a;
  const char* b;
  int want;  // sign of compare(a, b)
};

TEST(SemVer, Precedence) {
  const Order cases[] = {
      {"0.0.62", "0.0.62", 0},
      {"0.0.63", "0.0.62", 1},
      {"0.1.0", "0.0.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.0.10", "0.0.9", 1},  // numbers, not text
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric before alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.1", "0.9.9", 1},
      {"1.0.0+build.1", "1.0.0+build.2", 0},  // build metadata does not count
      {"0.0.63-rc.1", "0.0.62", 1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(sign(compare(*a, *b)), c.want);
    // Swapping the arguments must flip the sign; equal versions give 0 both ways.
    EXPECT_EQ(sign(compare(*b, *a)), -c.want);
  }
}

TEST(SemVer, RefusesWhatIsNotOneVersion) {
  // The last entry is 2^64, one more than an unsigned 64-bit number can hold: it must be refused,
  // not wrapped to 0.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03",
                          "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3",
                          "1.2.3 ", "-1.2.3", "1.2.x", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  auto v = parse_semver("1.2.3-rc.1+exp.sha.5114f85");
  ASSERT_TRUE(v);
  // The pre-release part is split at its dots, while build metadata stays one string.
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "exp.sha.5114f85");
}

}  // namespace
}  // namespace quill::updater

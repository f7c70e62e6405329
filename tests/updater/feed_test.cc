// The feed's release description: our target's entry, the top-level form, what is not newer,
// and malformed documents, which are refusals and never an update.
#include <gtest/gtest.h>

#include "updater/feed.h"
#include "updater/texts.h"

namespace quill::updater {
namespace {

constexpr const char* kCurrent = "0.0.62";

// One feed and its outcome out of three: a refusal, an update, or, when both pointers are null, a
// sound feed with nothing to offer.
struct Case {
  const char* name;
  std::string feed;
  const char* want_url;    // the update offered; nullptr: none
  const char* want_error;  // substring of the refusal; nullptr: no refusal
};

TEST(UpdateFeed, OffersOnlyANewerReleaseForOurTarget) {
  // The version is compared before a platform is looked for: 0.0.1 with no platforms is quietly no
  // update, while 0.0.63 without our platform is a refusal. A repeated key is refused rather than
  // settled by taking the first or last value. The columns can be counted out: the \xff is byte 49
  // of its feed and the error names 50, the closing quote after it. In the surrogate feed the
  // escape starts at 49, and 54 is its last hex digit.
  const Case cases[] = {
      {"our platform", R"({"version":"0.0.63","notes":"Fixes","pub_date":"2025-01-02T03:04:05Z",
        "platforms":{"windows-x86_64":{"url":"https://u/w","signature":"c2ln"},
                     "linux-x86_64":{"url":"https://u/l","signature":"c2ln"}}})",
       "https://u/l", nullptr},
      {"top-level form", R"({"version":"0.1.0","url":"https://u/t","signature":"c2ln"})", "https://u/t", nullptr},
      {"platform entry wins over the top level", R"({"version":"0.1.0","url":"https://u/t","signature":"c2ln",
        "platforms":{"linux-x86_64":{"url":"https://u/l","signature":"c2ln"}}})", "https://u/l", nullptr},
      {"newer pre-release", R"({"version":"0.0.63-rc.1","url":"https://u/t","signature":"c2ln"})", "https://u/t", nullptr},
      {"same version", R"({"version":"0.0.62","url":"https://u/t","signature":"c2ln"})", nullptr, nullptr},
      {"older version", R"({"version":"0.0.9","url":"https://u/t","signature":"c2ln"})", nullptr, nullptr},
      {"pre-release of ours", R"({"version":"0.0.62-rc.9","url":"https://u/t","signature":"c2ln"})", nullptr, nullptr},
      {"older and not for us", R"({"version":"0.0.1","platforms":{}})", nullptr, nullptr},
      {"platform missing", R"({"version":"0.0.63","platforms":{"darwin-aarch64":{"url":"https://u/d","signature":"c2ln"}}})",
       nullptr, "The update feed has no release for linux-x86_64"},
      {"no url anywhere", R"({"version":"0.0.63"})", nullptr, "no release for linux-x86_64"},
      {"url without signature", R"({"version":"0.0.63","url":"https://u/t"})", nullptr, "Invalid update feed"},
      {"not a semantic version", R"({"version":"v0.0.63","url":"https://u/t","signature":"c2ln"})", nullptr,
       "version \"v0.0.63\" is not a semantic version"},
      {"version missing", R"({"url":"https://u/t","signature":"c2ln"})", nullptr, "missing field `version`"},
      {"version a number", R"({"version":63,"url":"https://u/t","signature":"c2ln"})", nullptr, "Invalid update feed"},
      {"entry without signature", R"({"version":"0.0.63","platforms":{"linux-x86_64":{"url":"https://u/l"}}})",
       nullptr, "missing field `signature`"},
      {"platforms a list", R"({"version":"0.0.63","platforms":[]})", nullptr, "Invalid update feed"},
      {"key twice", R"({"version":"0.0.63","version":"9.9.9","url":"https://u/t","signature":"c2ln"})", nullptr,
       "duplicate field `version`"},
      // The page gets the whole document too: what no field reads must be sound as well.
      {"a member that is not UTF-8", "{\"version\":\"1.0.0\",\"url\":\"\",\"signature\":\"\",\"x\":\"\xff\"}",
       nullptr, "Invalid update feed: invalid unicode code point at line 1 column 50"},
      {"a member with a lone surrogate", R"({"version":"1.0.0","url":"","signature":"","x":"\uDC00"})", nullptr,
       "Invalid update feed: lone leading surrogate in hex escape at line 1 column 54"},
      {"a member nested past the limit", R"({"version":"1.0.0","url":"","signature":"","x":)" +
           std::string(200, '[') + std::string(200, ']') + "}",
       nullptr, "Invalid update feed: recursion limit exceeded"},
      {"not JSON", "<html>502 Bad Gateway</html>", nullptr, "Invalid update feed"},
      {"empty", "", nullptr, "Invalid update feed"},
      {"a list", "[]", nullptr, "Invalid update feed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = newer_release(c.feed, kCurrent);
    // The refusal must be tested first, because those cases have a null want_url too and would
    // otherwise be taken for "no update".
    if (c.want_error) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().find(c.want_error), std::string::npos) << got.error();
    } else if (!c.want_url) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_FALSE(*got);
    } else {
      ASSERT_TRUE(got) << got.error();
      // A successful result may still hold no release, so this has to stop the test before the
      // release is read.
      ASSERT_TRUE(*got);
      EXPECT_EQ((*got)->url, c.want_url);
      EXPECT_EQ((*got)->signature, "c2ln");
    }
  }
}

TEST(UpdateFeed, KeepsTheDescriptionForThePage) {
  const char* feed = R"({"version":"0.0.63","notes":"Fixes","pub_date":"2025-01-02T03:04:05Z","extra":1,
    "platforms":{"linux-x86_64":{"url":"https://u/l","signature":"c2ln"}}})";
  // The first value() unwraps the result, the second the optional release inside it.
  auto r = newer_release(feed, kCurrent).value().value();
  EXPECT_EQ(r.version, "0.0.63");
  EXPECT_EQ(r.notes, "Fixes");
  EXPECT_EQ(r.pub_date, "2025-01-02T03:04:05Z");
  // No field of the release reads "extra"; it survives only because the parsed document is kept
  // whole in raw.
  EXPECT_EQ(r.raw["extra"], 1);
  // Notes and date may be absent: the release is still offered and both stay empty.
  auto bare = newer_release(R"({"version":"0.0.63","url":"https://u/t","signature":"c2ln"})", kCurrent);
  EXPECT_FALSE(bare.value()->notes);
  EXPECT_FALSE(bare.value()->pub_date);
  // The feed "{}" would itself be refused for its missing version. Getting the other error shows
  // that the running version is checked before the feed's fields.
  EXPECT_EQ(newer_release("{}", "not-a-version").error(), texts::invalid_current_version("not-a-version"));
}

}  // namespace
}  // namespace quill::updater

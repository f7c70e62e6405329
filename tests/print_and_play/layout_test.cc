// The layout override file: opaque JSON text kept byte for byte.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "fakes/test_support.h"
#include "fixture.h"

namespace quill::print_and_play {
namespace {
using fakes::slurp;

namespace fs = std::filesystem;
using ::testing::StartsWith;

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

class LayoutTest : public PrintTest {
 protected:
  std::optional<std::string> load() {
    auto r = print_and_play_load_layout_config();
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? *r : std::nullopt;
  }
};

TEST_F(LayoutTest, PathIsInTheCache) {
  EXPECT_EQ(layout_config_path(), cache() / "print-and-play" / "text-layouts.json");
}

TEST_F(LayoutTest, SavedTextLoadsBackByteForByte) {
  EXPECT_EQ(load(), std::nullopt);
  const std::string texts[] = {
      "\n{\n  \"default\": {\"size\": 1.50},\n  \"overrides\": {}\n}\n\r\n",
      "null",
      "  42 ",
      "\"caf\xc3\xa9 \\u00e9\"",
      nested(128),  // the deepest text the reader takes
      "{\"a\":1,\"a\":2}",  // opaque: a repeated key is still one JSON value
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(print_and_play_save_layout_config(text).ok());
    EXPECT_EQ(load(), text);
    EXPECT_EQ(slurp(layout_config_path()), text);
  }
}

TEST_F(LayoutTest, AnEmptyFileLoadsAsEmptyText) {
  fs::create_directories(layout_config_path().parent_path());
  std::ofstream(layout_config_path()).flush();
  EXPECT_EQ(load(), std::string());
}

TEST_F(LayoutTest, RefusedSavesLeaveTheDiskUntouched) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "Invalid layout config JSON: EOF while parsing a value at line 1 column 0"},
      {"{} x", "Invalid layout config JSON: trailing characters at line 1 column 4"},
      {"{}{}", "Invalid layout config JSON: trailing characters at line 1 column 3"},
      {"[1,]", "Invalid layout config JSON: trailing comma at line 1 column 4"},
      {nested(129), "Invalid layout config JSON: recursion limit exceeded at line 1 column 129"},
  };
  // With no folder yet: none is created.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(print_and_play_save_layout_config(c.text).error(), c.want);
  }
  EXPECT_FALSE(fs::exists(layout_config_path().parent_path()));
  // With a saved override: it stays as it was.
  ASSERT_TRUE(print_and_play_save_layout_config("{\"default\":1}").ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(print_and_play_save_layout_config(c.text).ok());
  }
  EXPECT_EQ(load(), "{\"default\":1}");
}

TEST_F(LayoutTest, ClearIsIdempotent) {
  EXPECT_TRUE(print_and_play_clear_layout_config().ok());  // nothing saved yet
  ASSERT_TRUE(print_and_play_save_layout_config("{}").ok());
  EXPECT_TRUE(print_and_play_clear_layout_config().ok());
  EXPECT_EQ(load(), std::nullopt);
  EXPECT_TRUE(print_and_play_clear_layout_config().ok());
  EXPECT_TRUE(print_and_play_clear_layout_config().ok());
}

TEST_F(LayoutTest, UnreadableOverrides) {
  fs::create_directories(layout_config_path().parent_path());
  std::ofstream(layout_config_path(), std::ios::binary) << "{\"a\":\"\xff\"}";
  EXPECT_EQ(print_and_play_load_layout_config().error(),
            "Failed to read layout config override: stream did not contain valid UTF-8");
  // A folder in the file's place can be neither read nor cleared, and saving over it fails.
  fs::remove(layout_config_path());
  fs::create_directories(layout_config_path());
  EXPECT_THAT(print_and_play_load_layout_config().error(),
              StartsWith("Failed to read layout config override: "));
  EXPECT_THAT(print_and_play_clear_layout_config().error(),
              StartsWith("Failed to clear layout config override: "));
  EXPECT_THAT(print_and_play_save_layout_config("{}").error(),
              StartsWith("Failed to write layout config override: "));
  // The "print-and-play" name taken by a file: the folder cannot be made.
  fs::remove_all(layout_config_path().parent_path());
  std::ofstream(layout_config_path().parent_path()) << "x";
  EXPECT_THAT(print_and_play_save_layout_config("{}").error(),
              StartsWith("Failed to write layout config override: "));
}

}  // namespace
}  // namespace quill::print_and_play

// A text answer reads exactly as the JSON writer would write it, escapes and repairs included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/answer.h"

namespace {

std::string written(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonString, ReadsAsTheWriterWritesIt) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  const std::string manifest_like = "{\n  \"game\": \"Caf\xc3\xa9\",\n  \"notes\": \"a\\\\b\\tc\"\n}";
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += manifest_like;
  const std::vector<std::string> cases = {
      "",
      "plain",
      ascii,
      ascii + ascii.substr(1) + ascii,  // stretches beginning and ending in escapes
      "\"\"\\\\\n\n",
      "\x1f\x7f\xc2\x80 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd",
      long_text,
      // Not UTF-8: each bad sequence repaired as the writer repairs it.
      "a\xff" "b",
      "\xc3",
      "\xed\xa0\x80\"",
      "\xf0\x9f\x98\"\xc0\xaf\n",
      long_text + "\xe2\x82",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 60)));
    EXPECT_EQ(quill::core::json_string(text), written(text));
  }
}

}  // namespace

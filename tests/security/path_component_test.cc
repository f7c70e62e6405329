/*
 * Checks that a name passes only if it can stand as a single path component, with separators,
 * colons, NUL bytes and the special names "." and ".." refused.
 */
#include "security/path_component.h"

#include <string>

#include <gtest/gtest.h>

namespace quill::security {
namespace {

TEST(SafePathComponent, OnlyOneHarmlessComponentPasses) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The last name is given its length of 3, as the literal alone would end at the NUL and test
  // plain "a".
  const Case cases[] = {
      {"quillmere-prod", true}, {"en", true},     {"pt-BR", true},      {"...", true},
      {".hidden", true},        {"a..b", true},   {"", false},          {".", false},
      {"..", false},            {"a/b", false},   {"../etc", false},    {"/abs", false},
      {"a\\b", false},          {"C:", false},    {"x:y", false},       {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_safe_path_component(c.name), c.safe);
  }
}

}  // namespace
}  // namespace quill::security

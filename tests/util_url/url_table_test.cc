// Parses every input of the browser-generated table and compares all components.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "util/url/url.h"

namespace quill::url {
namespace {

// The file is read and parsed once, on the first call, and the returned reference stays valid for
// the later tests. If the file cannot be opened, parse throws instead of giving an empty table.
const nlohmann::json& table() {
  static const nlohmann::json cases = [] {
    std::ifstream in(QUILL_SOURCE_DIR "/tests/util_url/cases.json");
    return nlohmann::json::parse(in);
  }();
  return cases;
}

std::string trace(const nlohmann::json& c) {
  std::string t = c["group"].get<std::string>() + ": \"" + c["input"].get<std::string>() + "\"";
  if (c.contains("base")) t += " against \"" + c["base"].get<std::string>() + "\"";
  return t;
}

// Parses the input, against the row's base if there is one. A base that does not parse is recorded
// as a failure in its own right, so a row that expects failure cannot pass by accident because of
// it.
std::optional<Url> parse_case(const nlohmann::json& c) {
  if (!c.contains("base")) return Url::parse(c["input"].get<std::string>());
  auto base = Url::parse(c["base"].get<std::string>());
  EXPECT_TRUE(base.has_value()) << "base does not parse";
  if (!base) return std::nullopt;
  return Url::parse(c["input"].get<std::string>(), &*base);
}

// The loops below would pass without checking anything if the list were empty, so its size is
// tested separately.
TEST(UrlTable, TableIsLoaded) { ASSERT_GT(table()["url"].size(), 300u); }

TEST(UrlTable, MatchesEveryComponent) {
  for (const auto& c : table()["url"]) {
    SCOPED_TRACE(trace(c));
    auto url = parse_case(c);
    // Rows without a failure key are expected to parse. For the others no component is compared,
    // and href() is evaluated only when the expectation fails, which means there is a URL to
    // print.
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c["href"]);
    EXPECT_EQ(url->origin(), c["origin"]);
    EXPECT_EQ(url->protocol(), c["protocol"]);
    EXPECT_EQ(url->username(), c["username"]);
    EXPECT_EQ(url->password(), c["password"]);
    EXPECT_EQ(url->host(), c["host"]);
    EXPECT_EQ(url->hostname(), c["hostname"]);
    EXPECT_EQ(url->port(), c["port"]);
    EXPECT_EQ(url->pathname(), c["pathname"]);
    EXPECT_EQ(url->search(), c["search"]);
    EXPECT_EQ(url->hash(), c["hash"]);
  }
}

// Policies compare serialised texts, so a serialised URL must read back as itself.
TEST(UrlTable, HrefReparsesToItself) {
  for (const auto& c : table()["url"]) {
    if (c.value("failure", false)) continue;
    SCOPED_TRACE(trace(c));
    // No base is passed, even for rows that had one: the serialised form must be absolute and
    // stand alone.
    auto again = Url::parse(c["href"].get<std::string>());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), c["href"]);
  }
}

// Here the pairs are the input and the text is the expected result.
TEST(FormTable, EncodesLikeSearchParams) {
  for (const auto& c : table()["form"]["encode"]) {
    SCOPED_TRACE(c["text"].get<std::string>());
    EXPECT_EQ(form_encode(c["pairs"].get<FormPairs>()), c["text"]);
  }
}

// Decoding has its own list, since several texts can mean the same pairs: a space may arrive as +
// or as %20, but only one of them is ever written.
TEST(FormTable, DecodesLikeSearchParams) {
  for (const auto& c : table()["form"]["decode"]) {
    SCOPED_TRACE(c["text"].get<std::string>());
    EXPECT_EQ(form_decode(c["text"].get<std::string>()), c["pairs"].get<FormPairs>());
  }
}

}  // namespace
}  // namespace quill::url

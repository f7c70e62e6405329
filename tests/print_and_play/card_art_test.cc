// Card art fetched behind the player's stored game-server token.
#include <gmock/gmock.h>

#include "auth/stored_tokens.h"
#include "fakes/loopback_server.h"
#include "fixture.h"
#include "util/base/encoding.h"

namespace quill::print_and_play {
namespace {

constexpr const char* kToken = "player-token";

class CardArtTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    ASSERT_TRUE(auth::save_stored_token(kDefaultArtGameId, kToken).ok());
    // Any path: the picture's bytes to the player's bearer, 401 to anyone else.
    server_.on_unmatched([this](const fakes::RecordedRequest& r, httplib::Response& res) {
      if (r.header("Authorization") != "Bearer " + bearer_) {
        res.status = 401;
        return;
      }
      res.status = status_;
      res.set_content(bytes_, "image/jpeg");
    });
  }

  Result<std::optional<std::string>> fetch(const std::string& name,
                                           std::optional<std::string> size = std::nullopt,
                                           std::optional<std::string> game = std::nullopt) {
    return print_and_play_fetch_card_art(server_.origin(), name, size, game);
  }

  fakes::LoopbackServer server_;
  std::string bearer_ = kToken;
  int status_ = 200;
  std::string bytes_ = "\xff\xd8jpeg";
};

TEST(CardArtSize, OnlyExactSmallAndLargeSurvive) {
  struct Case {
    std::optional<std::string> size;
    const char* want;
  };
  const Case cases[] = {{std::nullopt, "md"}, {"sm", "sm"}, {"LG", "lg"},   {"Sm", "sm"},
                        {"large", "md"},      {" sm", "md"}, {"", "md"},    {"md", "md"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.value_or("<none>"));
    EXPECT_EQ(card_art_size(c.size), c.want);
  }
}

TEST_F(CardArtTest, AddressCarriesSizeAndEncodedName) {
  struct Case {
    std::string api_suffix;
    std::string name;
    std::optional<std::string> size;
    std::string want_target;
  };
  const Case cases[] = {
      {"", "Fire Drake/2", std::nullopt, "/card-art/fluxmoren/md/Fire%20Drake%2F2.jpg"},
      {"//", "  Elf+%\xc3\xa9  ", "LG", "/card-art/fluxmoren/lg/Elf%2B%25%C3%A9.jpg"},
      {"/v1/", "a-b._~", "sm", "/v1/card-art/fluxmoren/sm/a-b._~.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = print_and_play_fetch_card_art(server_.origin() + c.api_suffix, c.name, c.size, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, base64_encode(bytes_));
    EXPECT_EQ(server_.requests().back().target, c.want_target);
  }
}

TEST_F(CardArtTest, BinaryBytesRoundTripAsBase64) {
  bytes_.clear();
  for (int i = 0; i < 256; ++i) bytes_ += char(i);
  auto r = fetch("Drake");
  ASSERT_TRUE(r.ok() && r->has_value());
  auto back = base64_decode(**r);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, bytes_);
}

TEST_F(CardArtTest, TroubleWithTheRequestGivesNull) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"not found", 404, "x", std::nullopt},
      {"server error", 500, "x", std::nullopt},
      {"empty picture", 200, "", std::string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status_ = c.status;
    bytes_ = c.body;
    auto r = fetch("Drake");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.want);
  }
  for (std::string api : {std::string(""), std::string("file:///etc"), std::string("///")}) {
    SCOPED_TRACE(api);
    auto r = print_and_play_fetch_card_art(api, "Drake", std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::nullopt);
  }
  const std::string gone = server_.origin();
  server_.stop();
  auto r = print_and_play_fetch_card_art(gone, "Drake", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::nullopt);
}

TEST_F(CardArtTest, BlankNamesSendNothingButStillNeedAToken) {
  for (std::string name : {"", "   ", "\t\n\xe2\x80\x83"}) {
    SCOPED_TRACE(name);
    auto r = fetch(name);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::nullopt);
    EXPECT_EQ(fetch(name, std::nullopt, "no-token-game").error(), "notLoggedIn");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CardArtTest, TheGivenGamesTokenIsUsed) {
  ASSERT_TRUE(auth::save_stored_token("quillmere-dev", "dev-token").ok());
  bearer_ = "dev-token";
  auto r = fetch("Drake", std::nullopt, "quillmere-dev");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->has_value());
  EXPECT_EQ(fetch("Drake", std::nullopt, "").error(), "notLoggedIn");  // empty is a game id too
  ASSERT_TRUE(auth::remove_stored_token(kDefaultArtGameId).ok());
  EXPECT_EQ(fetch("Drake").error(), "notLoggedIn");
}

TEST_F(CardArtTest, TheTokenStaysOnItsOrigin) {
  fakes::LoopbackServer other;
  other.on_unmatched([](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("elsewhere", "image/jpeg");
  });
  const std::string target = other.url("/art.jpg");
  server_.on_unmatched([target](const fakes::RecordedRequest&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", target);
  });
  auto r = fetch("Drake");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_FALSE(other.requests()[0].header("Authorization"));
}

}  // namespace
}  // namespace quill::print_and_play

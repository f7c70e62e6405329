// Card art fetched behind the player's stored game-server token.
#include <gmock/gmock.h>

#include "auth/stored_tokens.h"
#include "fakes/loopback_server.h"
#include "fixture.h"
#include "util/base/encoding.h"
#include "util/base/files.h"

namespace quill::print_and_play {
namespace {

constexpr const char* kToken = "player-token";

// Sets up a logged-in player: a stored token for the default game, a manifest that gives this
// loopback server as its address, and a server that hands out the picture for the right bearer.
// The server's handler reads bearer_, status_ and bytes_ on each request, so a test changes the
// answer by assigning them before it fetches.
class CardArtTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    ASSERT_TRUE(auth::save_stored_token(kDefaultArtGameId, kToken).ok());
    write_manifest(root_ / "bin" / "manifests", server_.origin());
    // Any path: the picture's bytes to the player's bearer, 401 to anyone else.
    server_.on_unmatched([this](const fakes::RecordedRequest& r, httplib::Response& res) {
      // A request without the header compares unequal as well, so it also gets the 401.
      if (r.header("Authorization") != "Bearer " + bearer_) {
        res.status = 401;
        return;
      }
      res.status = status_;
      res.set_content(bytes_, "image/jpeg");
    });
  }

  void TearDown() override {
    // The limits are kept outside the fixture and would carry over into the next test of the same
    // process.
    testing::set_card_art_limits(std::nullopt);
    PrintTest::TearDown();
  }

  // The result has three outcomes: an error such as "notLoggedIn", success holding nothing when no
  // picture could be had, and success holding the picture as base64. Leaving out the size asks for
  // "md", and leaving out the game means the default one.
  Result<std::optional<std::string>> fetch(const std::string& name,
                                           std::optional<std::string> size = std::nullopt,
                                           std::optional<std::string> game = std::nullopt) {
    return print_and_play_fetch_card_art(server_.origin(), name, size, game);
  }
  // For tests where the address itself is in question; the name and size stay fixed.
  Result<std::optional<std::string>> fetch_from(const std::string& api,
                                                std::optional<std::string> game) {
    return print_and_play_fetch_card_art(api, "Drake", std::nullopt, game);
  }

  // The games whose servers may see their tokens: the default game and quillmere-dev at `api`,
  // v1-game under its /v1/ path.
  static void write_manifest(const std::filesystem::path& dir, const std::string& api) {
    std::filesystem::create_directories(dir);
    // The address is pasted in as it is, so it must be a bare origin without a closing slash. Two
    // games share it, which lets a test ask for another game's token on the same server.
    const std::string text = R"({"games":[{"gameId":"fluxmoren-playtest","apiUri":")" + api +
                             R"("},{"gameId":"quillmere-dev","apiUri":")" + api +
                             R"("},{"gameId":"v1-game","apiUri":")" + api + R"(/v1/"}]})";
    ASSERT_TRUE(write_file_atomic(dir / "company_manifest.json", text).ok());
  }

  fakes::LoopbackServer server_;
  // What the server accepts, not what the client sends, so changing it shows which stored token
  // was used.
  std::string bearer_ = kToken;
  int status_ = 200;
  // The escape \xd8 ends at the j, which is no hex digit, so this is six bytes.
  std::string bytes_ = "\xff\xd8jpeg";
};

// Case is folded but nothing is trimmed: "LG" becomes "lg", while " sm" and "large" fall back to
// "md" just as a missing size does.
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
    std::optional<std::string> game;
    std::string want_target;
  };
  // A token is looked up per game, so v1-game needs its own entry; it holds the same value because
  // the server accepts just one bearer.
  ASSERT_TRUE(auth::save_stored_token("v1-game", kToken).ok());
  // The slash in "Fire Drake/2" becomes %2F and so stays within one path segment. The second name
  // loses its outer spaces and its two UTF-8 bytes are encoded one by one, while the characters of
  // "a-b._~" pass unchanged. Slashes at the end of the address are dropped, so "//" adds nothing
  // and "/v1/" gives one slash before card-art.
  const Case cases[] = {
      {"", "Fire Drake/2", std::nullopt, std::nullopt, "/card-art/fluxmoren/md/Fire%20Drake%2F2.jpg"},
      {"//", "  Elf+%\xc3\xa9  ", "LG", std::nullopt, "/card-art/fluxmoren/lg/Elf%2B%25%C3%A9.jpg"},
      {"/v1/", "a-b._~", "sm", "v1-game", "/v1/card-art/fluxmoren/sm/a-b._~.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = print_and_play_fetch_card_art(server_.origin() + c.api_suffix, c.name, c.size, c.game);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, base64_encode(bytes_));
    EXPECT_EQ(server_.requests().back().target, c.want_target);
  }
}

// Covers every byte value, including zero and those above 127, which would be cut off or altered
// if the picture were handled as text.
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
  // An empty picture with status 200 gives an empty string, which is a value and must not be
  // confused with the nothing given for a failed status.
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
  // None of these is the address the manifest gives for the default game. The answer is still
  // success holding nothing, not an error.
  for (std::string api : {std::string(""), std::string("file:///etc"), std::string("///")}) {
    SCOPED_TRACE(api);
    auto r = print_and_play_fetch_card_art(api, "Drake", std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::nullopt);
  }
  // Read before the server stops. The manifest still lists this address, so the fetch gets as far
  // as connecting and fails there.
  const std::string gone = server_.origin();
  server_.stop();
  auto r = print_and_play_fetch_card_art(gone, "Drake", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::nullopt);
}

TEST_F(CardArtTest, AServerPastTheTimeOrSizeBoundGivesNull) {
  using std::chrono::milliseconds;
  // The last limit is a byte count: 4097 bytes give nothing and 4096 come through whole. The times
  // are short so that the cases in which the server hangs end soon.
  testing::set_card_art_limits(CardArtLimits{milliseconds(100), milliseconds(300), 4096});
  const std::string block(1000, 'y');
  struct Case {
    const char* name;
    fakes::Handler answer;
  };
  const Case cases[] = {
      {"never answers", [this](const fakes::RecordedRequest&, httplib::Response&) { server_.wait_for_release(); }},
      {"stops after the head",
       [this](const fakes::RecordedRequest&, httplib::Response& res) {
         res.set_chunked_content_provider("image/jpeg", [this](size_t offset, httplib::DataSink& sink) {
           // The provider is called again with the number of bytes sent so far. The first call
           // sends two bytes and the next one blocks, so the client has a good head and a body
           // that never ends.
           if (offset == 0) return sink.write("\xff\xd8", 2);
           server_.wait_for_release();
           sink.done();
           return true;
         });
       }},
      // Far past the bound; the server still ends by itself. The block is copied: the server's
      // thread may still be writing it after this test has returned.
      {"sends without end",
       [block](const fakes::RecordedRequest&, httplib::Response& res) {
         res.set_chunked_content_provider("image/jpeg", [block](size_t offset, httplib::DataSink& sink) {
           // Ends the stream after 1,048,576 bytes. With blocks of 1000 that is reached after 1049
           // of them, at offset 1,049,000.
           if (offset >= (1u << 20)) {
             sink.done();
             return true;
           }
           return sink.write(block.data(), block.size());
         });
       }},
      {"declares too many bytes",
       [](const fakes::RecordedRequest&, httplib::Response& res) { res.set_content(std::string(4097, 'x'), "image/jpeg"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on_unmatched(c.answer);
    auto r = fetch("Drake");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, std::nullopt);
  }
  // Frees the handlers of the first two cases, which wait until this call.
  server_.release();
  // Within the bounds the picture comes through whole.
  server_.on_unmatched([](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(std::string(4096, 'x'), "image/jpeg");
  });
  auto r = fetch("Drake");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, base64_encode(std::string(4096, 'x')));
}

TEST_F(CardArtTest, BlankNamesSendNothingButStillNeedAToken) {
  // The last name is a tab, a line feed and the UTF-8 bytes of an em space, so blank covers more
  // than ASCII spaces. The token is looked up before the name is judged, which is why a game
  // without one still reports "notLoggedIn".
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
  // The default game's token would now get a 401 and give nothing, so a picture proves that the
  // other token was sent.
  bearer_ = "dev-token";
  auto r = fetch("Drake", std::nullopt, "quillmere-dev");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->has_value());
  EXPECT_EQ(fetch("Drake", std::nullopt, "").error(), "notLoggedIn");  // empty is a game id too
  // The token of quillmere-dev is still stored, and it must not stand in for the missing one.
  ASSERT_TRUE(auth::remove_stored_token(kDefaultArtGameId).ok());
  EXPECT_EQ(fetch("Drake").error(), "notLoggedIn");
}

// The second server listens on another port and is therefore another origin. The redirect is
// followed, but the Authorization header must not go along with it.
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

TEST(GameApiAddress, TheGamesOwnElseTheManifestsOnlyForAListedGame) {
  struct Case {
    const char* manifest;
    std::optional<std::string> want;
  };
  // A game's own address counts only if it is a non-empty string; "" and 7 both fall back to the
  // top-level one. That fallback needs the game to be listed in a real array, so an object under
  // games gives nothing. Of two entries with the same id the first wins.
  const Case cases[] = {
      {R"({"apiUri":"http://top","games":[{"gameId":"g","apiUri":"http://own"}]})", "http://own"},
      {R"({"apiUri":"http://top","games":[{"gameId":"g","apiUri":""}]})", "http://top"},
      {R"({"apiUri":"http://top","games":[{"gameId":"g","apiUri":7}]})", "http://top"},
      {R"({"apiUri":"http://top","games":[{"gameId":"g"}]})", "http://top"},
      {R"({"games":[{"gameId":"g"}]})", std::nullopt},
      {R"({"apiUri":"http://top","games":[{"gameId":"other","apiUri":"http://own"}]})", std::nullopt},
      {R"({"apiUri":"http://top","games":{"gameId":"g"}})", std::nullopt},
      {R"({"games":[{"gameId":"g","apiUri":"http://a"},{"gameId":"g","apiUri":"http://b"}]})",
       "http://a"},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(game_api_address(c.manifest, "g"), c.want);
  }
}

TEST(GameApiAddress, OneServerHoweverTheAddressIsWritten) {
  const std::string manifest = R"({"games":[{"gameId":"g","apiUri":"http://host.test:8080/api/"}]})";
  struct Case {
    const char* api_uri;
    bool same;
  };
  // Scheme and host are compared without regard to case and slashes at the end are ignored, while
  // another scheme, port, host or path makes it a different server. An address without scheme and
  // host never matches.
  const Case cases[] = {
      {"http://host.test:8080/api", true},      {"http://host.test:8080/api///", true},
      {"HTTP://HOST.test:8080/api", true},      {"http://host.test:8080/api/x", false},
      {"http://host.test:8081/api", false},     {"https://host.test:8080/api", false},
      {"http://evil.test:8080/api", false},     {"http://host.test:8080", false},
      {"", false},                              {"/api", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api_uri);
    EXPECT_EQ(is_game_api_address(manifest, "g", c.api_uri), c.same);
  }
}

TEST_F(CardArtTest, TheTokenGoesOnlyToTheGamesOwnServer) {
  fakes::LoopbackServer other;
  other.on_unmatched([](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("stolen", "image/jpeg");
  });
  // With tokens stored for both games, a missing token cannot be what stops the requests below.
  for (const char* game : {"unlisted", "quillmere-dev"})
    ASSERT_TRUE(auth::save_stored_token(game, kToken).ok());
  struct Case {
    std::string api;
    std::optional<std::string> game;
  };
  const Case cases[] = {
      {other.origin(), std::nullopt},
      {other.origin(), "quillmere-dev"},
      {server_.origin() + "/v1", std::nullopt},  // v1-game's address, not the default game's
      {server_.origin(), "unlisted"},
  };
  // A refused address looks to the caller like a picture that could not be had: success holding
  // nothing. The request counts after the loop show that the token was not sent anywhere.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api);
    auto r = fetch_from(c.api, c.game);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, std::nullopt);
  }
  EXPECT_EQ(other.request_count(), 0u);
  EXPECT_EQ(server_.request_count(), 0u);
  // The same check still needs the player's token first.
  EXPECT_EQ(fetch_from(other.origin(), "no-token-game").error(), "notLoggedIn");
}

TEST_F(CardArtTest, TheManifestComesFromTheLocalCopyElseTheCacheElseTheBuild) {
  // Without the local copy, the persistent cache's copy names the server.
  std::filesystem::remove(root_ / "bin" / "manifests" / "company_manifest.json");
  // SetUp wrote only the local copy, so with that removed this is the one file left that lists the
  // server.
  write_manifest(cache(), server_.origin());
  auto r = fetch("Drake");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->has_value());
  // Without either, the compiled-in manifest lists no such game: nothing is sent.
  std::filesystem::remove(cache() / "company_manifest.json");
  // The fetch above has already reached the server, so the count is compared with this figure and
  // not with zero.
  const auto before = server_.request_count();
  r = fetch("Drake");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(server_.request_count(), before);
}

}  // namespace
}  // namespace quill::print_and_play

/*
 * Checks the configuration the launcher starts with: the built application context, the name taken
 * on the session bus, and the updater plugin's settings. The expected values are written out here,
 * so a change of version, window size or identifier has to be made in both places. The three tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/config.h"
#include "shell/assets.h"
#include "util/base/encoding.h"

namespace quill::app {
namespace {

TEST(AppContext, MainWindowIdentityAndIcon) {
  auto c = build_app_context();
  // An assertion, not an expectation: the lines below dereference the result and must not run on
  // an error.
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->shell.identity.version, "0.0.62");
  EXPECT_EQ(c->shell.identity.identifier, "com.quillmere.launcher");
  EXPECT_EQ(c->package.package_name, "kavrowerk-game-launcher");
  ASSERT_EQ(c->shell.windows.size(), 1u);
  const auto& w = c->shell.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quillmere Launcher");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1280, 800, 1024, 600));
  EXPECT_TRUE(w.resizable && w.decorations && w.visible && w.drag_drop);
  // At four bytes a pixel, 1024 bytes make 256 pixels, such as a 16 by 16 icon.
  EXPECT_EQ(c->shell.icon.rgba.size(), 1024u);
  EXPECT_FALSE(c->shell.dev_url) << "release builds never load the development server";
  shell::AssetIndex assets(c->shell.assets);
  EXPECT_NE(assets.find("/index.html"), nullptr);
}

TEST(AppContext, EachFirmHoldsItsOwnNameOnTheSessionBus) {
  struct Case { std::string_view manifest, want; };
  // A bus name is split at its dots, and no part may begin with a digit. So the space and the dot
  // in "e2e fixture.v2" become underscores, and "7seas" gets one in front. An empty or absent
  // clientId, or text that does not parse, gives the plain identifier with no trailing dot.
  const Case cases[] = {
      {R"({"clientId": "quillmere"})", "com.quillmere.launcher.quillmere"},
      {R"({"clientId": "emberwick"})", "com.quillmere.launcher.emberwick"},
      {R"({"clientId": "e2e fixture.v2"})", "com.quillmere.launcher.e2e_fixture_v2"},
      {R"({"clientId": "7seas"})", "com.quillmere.launcher._7seas"},
      {R"({"clientId": ""})", "com.quillmere.launcher"},
      {R"({"company": {}})", "com.quillmere.launcher"},
      {"not json", "com.quillmere.launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(desktop_application_id(c.manifest), c.want);
  }
}

TEST(AppContext, UpdaterSettingsHaveTheFeedPathAndAMinisignKey) {
  auto s = plugin_settings();
  ASSERT_EQ(s.size(), 1u);
  const auto& u = s.at("updater");
  ASSERT_EQ(u.at("endpoints").size(), 1u);
  std::string endpoint = u.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/clients/quillmere/latest.json"));
  EXPECT_EQ(u.at("windows").at("installMode"), "basicUi");
  std::string key = u.at("pubkey");
  // The setting is a whole key file encoded once more, so base64 is undone twice: first for the
  // file, then for its second line.
  EXPECT_EQ(key.size(), 152u);
  auto file = base64_decode(key);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_TRUE(file->starts_with("untrusted comment: "));
  auto nl = file->find('\n');
  ASSERT_NE(nl, std::string::npos);
  auto line = file->substr(nl + 1);
  if (line.ends_with('\n')) line.pop_back();
  auto raw = base64_decode(line);  // "Ed" + key id + Ed25519 key
  ASSERT_TRUE(raw.ok()) << raw.error();
  // Two bytes of algorithm, eight of key id and 32 of key.
  EXPECT_EQ(raw->size(), 42u);
  EXPECT_EQ(raw->substr(0, 2), "Ed");
}

}  // namespace
}  // namespace quill::app

/*
 * Tests how a request path becomes a packed asset, its bytes and its content type. Most tests go
 * through an index built over the fixture table and compare it with the files in the fixture
 * directory, so table and directory have to match. Path resolution may fall back to a page, while
 * a direct lookup by key does not. The last tests build small tables by hand for cases the
 * fixtures cannot show: no index page, and data that will not decompress.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/assets.h"
#include "shell/content_type.h"
#include "util/base/encoding.h"

namespace quill::shell_test {
shell::AssetTable fixture_assets();
}

namespace quill::shell {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  // Binary mode keeps line endings as they are, since the result is compared byte for byte with
  // the unpacked asset.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FixtureAssets : public ::testing::Test {
 protected:
  AssetIndex index{shell_test::fixture_assets()};
  fs::path dir{QUILL_SHELL_FIXTURE_DIR};
};

TEST_F(FixtureAssets, RequestPathsResolveToTheirEntries) {
  struct Case {
    std::string_view request, key;
  };
  // A path without an entry of its own is also tried with ".html" and with "/index.html" added, so
  // "/about" finds "/about.html" and "/docs" finds "/docs/index.html". Only when these fail does
  // the root page answer. Percent escapes are decoded first, so both spellings of the GUARD TAG
  // image reach one key.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},            // one trailing slash dropped
      {"/Assets/Tags/GUARD%20TAG.png", "/Assets/Tags/GUARD TAG.png"},
      {"/Assets/Tags/GUARD TAG.png", "/Assets/Tags/GUARD TAG.png"},
      {"/assets/APP.js", "/index.html"},                // case is kept
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/wasm/_framework/missing.js", "/index.html"},   // unknown paths get the page
      {"/games/quillmere-prod", "/index.html"},
      {"/%FF%FE", "/index.html"},                       // not UTF-8
      {"/wasm/.stamp", "/wasm/.stamp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const AssetEntry* e = resolve_asset(index, c.request);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->path, c.key);
  }
}

TEST_F(FixtureAssets, EveryFileIsServedAsItsBytesWithAFittingType) {
  std::size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(dir)) {
    if (!f.is_regular_file()) continue;
    ++files;
    // Keys begin with a slash and use forward slashes on every platform, hence generic_string.
    std::string key = "/" + fs::relative(f.path(), dir).generic_string();
    SCOPED_TRACE(key);
    const AssetEntry* e = index.find(key);
    ASSERT_NE(e, nullptr);
    auto bytes = decompress_asset(*e);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, read(f.path()));
    EXPECT_EQ(e->content_type, content_type_for(key));
  }
  // The loop proves that each file has an entry. Equal counts prove the reverse, that the table
  // has no entry left over from a deleted file.
  EXPECT_EQ(files, index.table().count);
  // An empty file is found and yields an empty string, which differs from the nullopt of an
  // unknown key. There is no fallback to the index page here.
  EXPECT_EQ(get_asset(index, "/wasm/.stamp"), std::optional<std::string>(""));
  EXPECT_EQ(get_asset(index, "/nope"), std::nullopt);
}

TEST(ContentTypes, ScriptsStylesImagesFontsAndWasm) {
  struct Case {
    std::string_view path, type;
  };
  // The extension is matched without regard to case, as main.MJS shows. A name that is only a dot
  // and a word, or an extension not known, gets the general binary type.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-DSFiIP1H.js", "text/javascript; charset=utf-8"},
      {"/wasm/main.MJS", "text/javascript; charset=utf-8"},
      {"/assets/index-B-Z5E8QP.css", "text/css; charset=utf-8"},
      {"/wasm/package.json", "application/json"},
      {"/wasm/_framework/dotnet.native.wasm", "application/wasm"},
      {"/tellvox-a2.svg", "image/svg+xml"},
      {"/print-and-play/Assets/Tags/GUARD TAG.png", "image/png"},
      {"/quillmere/splash.webp", "image/webp"},
      {"/fonts/jakarta-400.woff2", "font/woff2"},
      {"/fonts/machine.otf", "font/otf"},
      {"/print-and-play/Assets/Fonts/blender-pro-book.ttf", "font/ttf"},
      {"/wasm/.stamp", "application/octet-stream"},
      {"/wasm/_framework/icudt_CJK.dat", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
}

TEST_F(FixtureAssets, ScriptHashesAreOfTheServedScriptsInWalkOrder) {
  // Files of a folder come before its subfolders.
  const std::string_view scripts[] = {"/assets/app.js", "/wasm/main.js",
                                      "/wasm/_framework/dotnet.boot.js"};
  const AssetTable& t = index.table();
  // Checked before the loop, which indexes the hash array by the position of the script.
  ASSERT_EQ(t.script_hash_count, std::size(scripts));
  for (std::size_t i = 0; i < std::size(scripts); ++i) {
    SCOPED_TRACE(std::string(scripts[i]));
    auto bytes = get_asset(index, scripts[i]);
    ASSERT_TRUE(bytes);
    std::string want = "'sha256-" + base64_encode(sha256(*bytes)) + "'";
    EXPECT_EQ(t.script_hashes[i], want);
    // The opening quote and "sha256-" are 8 characters, the base64 of 32 bytes is 44, and the
    // closing quote makes 53.
    EXPECT_EQ(t.script_hashes[i].size(), 53u);
  }
}

TEST(AssetResolution, WithoutAnIndexPageUnknownPathsAreNotFound) {
  // C++ has no arrays of length zero, so one unused byte stands behind an entry whose length is 0.
  static const unsigned char none[] = {0};
  const AssetEntry entries[] = {{"/a.js", "text/javascript; charset=utf-8", none, 0, 0}};
  AssetIndex index(AssetTable{entries, 1, nullptr, 0});
  EXPECT_EQ(resolve_asset(index, "/missing"), nullptr);
  EXPECT_EQ(resolve_asset(index, "/"), nullptr);
  EXPECT_NE(resolve_asset(index, "/a.js"), nullptr);
}

TEST(AssetResolution, DamagedEntryFailsInsteadOfServingGarbage) {
  // These bytes are no valid compressed stream, so unpacking has to report an error and not return
  // partial data.
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  AssetEntry e{"/x.js", "text/javascript; charset=utf-8", junk, sizeof junk, 10};
  EXPECT_FALSE(decompress_asset(e).ok());
}

}  // namespace
}  // namespace quill::shell

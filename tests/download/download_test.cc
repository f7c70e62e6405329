// download_game, cancel_download and the worker, end to end against loopback servers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "auth/stored_tokens.h"
#include "download/commands.h"
#include "download/folder.h"
#include "download/registry.h"
#include "download/texts.h"
#include "fakes/loopback_server.h"
#include "fixture.h"
#include "install/installation.h"
#include "patch/archive_builder.h"
#include "util/base/files.h"

namespace quill::download {
namespace {
using quill::testing::same_length_patch;
using fakes::LoopbackServer;
using quill::testing::Method;
using quill::testing::ZipMember;
using test::slurp;
namespace fs = std::filesystem;
using test::statuses;

constexpr const char* kProd = "quillmere-prod";
constexpr const char* kProdEndpoint =
    "https://api.quillmere.example/launcher/download/quillmere-prod/linux/";
constexpr const char* kV1Binary = "#!/bin/sh\necho one\n";
// Both scripts are 19 bytes long. The pair is handed to same_length_patch, so a change to one
// needs a change of equal length in the other.
constexpr const char* kV2Binary = "#!/bin/sh\necho two\n";

// The modes matter: bin/game is stored as 0100755 so that a test can check the execute bit after
// unpacking. data/level.txt and readme.txt are there for the patch archive to replace and delete.
std::string v1_zip() {
  return quill::testing::zip_bytes({{"bin/", "", 040755, Method::kStore},
                                    {"bin/game", kV1Binary, 0100755},
                                    {"data/level.txt", "level one"},
                                    {"readme.txt", "hello"}});
}

// Puts one path in each of the four lists of patch.json. Added and replaced files travel under
// their own path, the patched one as its path plus ".patch", and the deleted readme.txt has no
// member at all. The result applies to an installed v1_zip, since the binary patch is built from
// kV1Binary.
std::string v2_patch_zip() {
  auto entry = [](const char* p) {
    return std::string(R"({"filepath":")") + p + R"(","hash":"x","filetype":"file"})";
  };
  std::string patch_json = std::string(R"({"deleted":[)") + entry("readme.txt") +
                           R"(],"replaced":[)" + entry("data/level.txt") + R"(],"added":[)" +
                           entry("data/new.txt") + R"(],"patched":[)" + entry("bin/game") + "]}";
  return quill::testing::zip_bytes({{"patch.json", patch_json},
                                    {"data/level.txt", "level two"},
                                    {"data/new.txt", "new"},
                                    {"bin/game.patch", same_length_patch(kV1Binary, kV2Binary)}});
}

void serve(LoopbackServer& s, const std::string& path, std::string body, int status = 200) {
  // Body and status are captured by value because the handler runs long after serve has returned.
  s.on("GET", path, [body, status](auto&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/zip");
  });
}

// Product games are fetched from api_ and storage_ under the host names used in their manifests,
// while other games use addresses taken straight from plain_. Tests of refused commands call
// download_game themselves; run is for downloads that are expected to start.
class DownloadTest : public test::DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    // Requests for the two host names written in the manifests arrive at these servers, so the
    // code under test works with full https URLs.
    api_.route("api.quillmere.example");
    storage_.route("storage.quillmere.example");
  }

  // Starts a download and waits for its end; every download ends with exactly one terminal
  // event, its last, and leaves the registry.
  std::vector<test::Event> run(const std::string& game, const std::string& url,
                               std::optional<std::string> version = std::nullopt,
                               std::optional<std::string> name = std::nullopt) {
    // A refused command is reported as a test failure and gives an empty list. Callers read
    // front() or back() of the result at once, so they count on the download having started.
    auto id = download_game(app_, game, url, install_dir().string(), "linux", version, name);
    EXPECT_TRUE(id) << id.error();
    if (!id) return {};
    auto events = sink_->wait_done(*id);
    int terminals = 0;
    // terminal() adds one for an ending status. The sum catches a second ending anywhere in the
    // list, and the check on back() catches events sent after the ending.
    for (const auto& e : events) terminals += test::RecordingSink::terminal(e.payload["status"]);
    EXPECT_EQ(terminals, 1);
    EXPECT_TRUE(test::RecordingSink::terminal(events.back().payload["status"]));
    EXPECT_FALSE(active_downloads().contains(*id));
    return events;
  }

  // Publishes a single linux build, 1.0, without a patch URL, so a download set up this way takes
  // the full archive. An empty hash means that no digest is published and none is compared.
  void other_game(const std::string& url, std::string hash, std::string exe = "bin/game") {
    set_manifest("fluxmoren", test::manifest_text(
                                  "Fluxmoren", {{"1.0", "2024-01-01T00:00:00Z",
                                                 {{"linux", {url, std::move(hash), {}, {}, exe}}}}}));
  }

  fs::path game_dir(const std::string& game) const { return install_dir() / game; }

  LoopbackServer api_{{.https = true}};
  // Has a loopback address of its own, so a redirect from api_ to storage_ changes both host name
  // and address.
  LoopbackServer storage_{{.https = true, .bind_ip = "127.0.0.2"}};
  LoopbackServer plain_;
};

// The two runs depend on each other: the first installs 1.0 in full through a redirect, and the
// second needs the files and the record it leaves to choose the patch to 2.0.
TEST_F(DownloadTest, InstallsAProductInFullThenPatchesIt) {
  const std::string v1 = v1_zip(), v2 = v2_patch_zip();
  const std::string patch_url = "https://storage.quillmere.example/patches/2.0.zip";
  // The full digest of 2.0 is no real digest and api_ has no handler for that build, so the second
  // run can complete only through the patch URL. The patch digest is real because it is checked.
  set_manifest(kProd, test::manifest_text(
                          "Quillmere Varnholt",
                          {{"2.0", "2024-02-01T00:00:00Z",
                            {{"linux", {std::string(kProdEndpoint) + "2.0", "sha256:unused-here",
                                        patch_url, "sha256:" + test::sha256_hex(v2)}}}},
                           {"1.0", "2024-01-01T00:00:00Z",
                            {{"linux", {std::string(kProdEndpoint) + "1.0",
                                        test::sha256_hex(v1)}}}}}));
  grant({"grantAccess"});
  api_.on("GET", "/launcher/download/quillmere-prod/linux/1.0", [](auto&, auto& res) {
    res.status = 302;
    res.set_header("Location", "https://storage.quillmere.example/builds/1.0.zip");
  });
  serve(storage_, "/builds/1.0.zip", v1);
  serve(storage_, "/patches/2.0.zip", v2);

  auto first = run(kProd, std::string(kProdEndpoint) + "1.0", "1.0", "Quillmere Varnholt");
  auto s1 = statuses(first);
  // Protects the fixed positions read below: indexes 0 to 2 and then the terminal event.
  ASSERT_GE(s1.size(), 4u);
  EXPECT_EQ(s1.front(), "downloading");
  EXPECT_EQ(s1[1], "extracting");
  EXPECT_EQ(s1.back(), "completed");
  EXPECT_EQ(first.front().payload["filename"], "quillmere-prod-linux.zip");
  EXPECT_EQ(first.front().payload["install_dir"], install_dir().string());
  EXPECT_EQ(first.back().payload["version"], "1.0");
  EXPECT_EQ(first.back().payload["percentage"], 100.0);
  // install_dir has two meanings in these events: the worker's first event gives the directory the
  // caller chose, the extractor's gives the game's own folder inside it.
  EXPECT_EQ(first[2].payload["install_dir"], game_dir(kProd).string());  // the extractor's
  EXPECT_EQ(first[2].payload["game_name"], "");

  const fs::path game = game_dir(kProd);
  EXPECT_EQ(slurp(game / "bin/game"), kV1Binary);
  EXPECT_EQ(slurp(game / "readme.txt"), "hello");
  // The archive is downloaded into the game folder itself, so it has to be deleted once it is
  // unpacked.
  EXPECT_FALSE(fs::exists(game / "quillmere-prod-linux.zip"));
  EXPECT_NE(fs::status(game / "bin/game").permissions() & fs::perms::owner_exec, fs::perms::none);
  auto api = api_.requests();
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].header("authorization"), "Bearer id-token-123");
  // The bearer token belongs to the api host and must be dropped when the redirect leads to
  // another host.
  EXPECT_EQ(storage_.requests()[0].header("authorization"), std::nullopt);

  // No version asked: the newest build, reached by a patch from the installed 1.0.
  auto second = run(kProd, std::string(kProdEndpoint) + "2.0");
  // A patch run goes from downloading straight to completed, with no extracting event between
  // them.
  EXPECT_EQ(statuses(second), (std::vector<std::string>{"downloading", "completed"}));
  EXPECT_EQ(second.front().payload["url"], patch_url);
  // A patch takes its filename from the end of its URL, unlike the full archive, which is named
  // from game id and platform.
  EXPECT_EQ(second.front().payload["filename"], "2.0.zip");
  EXPECT_EQ(second.back().payload["game_name"], "Quillmere Varnholt");
  EXPECT_EQ(second.back().payload["version"], "2.0");
  // Still the one request from the first run: the patch came directly from storage_.
  EXPECT_EQ(api_.request_count(), 1u);
  EXPECT_EQ(slurp(game / "bin/game"), kV2Binary);
  EXPECT_EQ(slurp(game / "data/level.txt"), "level two");
  EXPECT_EQ(slurp(game / "data/new.txt"), "new");
  EXPECT_FALSE(fs::exists(game / "readme.txt"));
  // Patching writes new content for the binary, and the execute bit has to survive that.
  EXPECT_NE(fs::status(game / "bin/game").permissions() & fs::perms::owner_exec, fs::perms::none);

  auto record = nlohmann::json::parse(slurp(install::installations_file_path()));
  // Comparing the whole document also proves that the update replaced the 1.0 entry instead of
  // adding a second one. install_dir is the chosen directory and game_folder the game's folder
  // below it.
  EXPECT_EQ(record, nlohmann::json::parse(R"({"installed":[{"game_id":"quillmere-prod",)"
                                          R"("version":"2.0","install_dir":")" +
                                          install_dir().string() + R"(","executable_path":")" +
                                          (game / "bin/game").string() +
                                          R"(","platform":"linux","game_folder":")" +
                                          game.string() + R"("}]})"));
}

TEST_F(DownloadTest, CommandFailuresInCheckOrderLeaveNoTrace) {
  const std::string ep = std::string(kProdEndpoint) + "1.0";
  auto prod = [&](std::string full_url, std::optional<std::string> patch_url = std::nullopt) {
    return test::manifest_text("Q", {{"1.0", "2024-01-01T00:00:00Z",
                                      {{"linux", {full_url, "", patch_url, "h"}}}}});
  };
  // Both builds share one full URL, so the requested URL passes and the refusal must come from the
  // patch. With 1.0 installed and no version asked, 2.0 is selected and its ftp patch URL is what
  // gets rejected.
  std::string two = test::manifest_text(
      "Q", {{"2.0", "2024-02-01T00:00:00Z",
             {{"linux", {ep, "", "ftp://storage.quillmere.example/p.zip", "h"}}}},
            {"1.0", "2024-01-01T00:00:00Z", {{"linux", {ep, ""}}}}});
  struct Case {
    const char* name;
    std::string game;
    // None stands for a manifest that cannot be parsed; the loop publishes the text "not json" for
    // it.
    std::optional<std::string> manifest;
    std::string url;
    std::optional<std::string> version;
    std::string platform;
    std::vector<std::string> grants;
    std::string_view want;
    bool installed_1_0 = false;
  } cases[] = {
      {"product manifest not json", kProd, std::nullopt, ep, {}, "linux", {}, texts::kProductManifest},
      {"product bad manifest", kProd, R"({"game":"Q"})", ep, {}, "linux", {}, texts::kProductManifest},
      {"other manifest not json", "fluxmoren", std::nullopt, "u", {}, "linux", {}, texts::kManifest},
      {"no builds, version", "fluxmoren", R"({"game":"F","builds":[]})", "u", "1", "linux", {},
       texts::kVersionNotFound},
      {"no builds", "fluxmoren", R"({"game":"F","builds":[]})", "u", {}, "linux", {},
       texts::kNoBuilds},
      {"unknown version", kProd, prod(ep), ep, "1.1", "linux", {"grantAccess"},
       texts::kVersionNotFound},
      {"unknown platform", kProd, prod(ep), ep, {}, "windows", {"grantAccess"},
       texts::kPlatformNotFound},
      {"url one character off", kProd, prod(ep), ep + "0", {}, "linux", {"grantAccess"},
       texts::kNotAuthorized},
      {"build url against policy", kProd, prod("ftp://api.quillmere.example/x.zip"),
       "ftp://api.quillmere.example/x.zip", {}, "linux", {"grantAccess"}, texts::kNotAuthorized},
      {"wrong entitlement", kProd, prod(ep), ep, {}, "linux", {"dev_access"}, texts::kNoAccess},
      {"patch url against policy", kProd, two, ep, {}, "linux", {"grantAccess"},
       texts::kNotAuthorized, true},
      {"game id is a path", "../escape", R"({"game":"F","builds":[)"
       R"({"version":"1","released":"2024-01-01T00:00:00Z","releaseNotesUrl":"n",)"
       R"("platforms":{"linux":{"method":"zip","fullUrl":"u","executable":"e","hash":""}}}]})",
       "u", {}, "linux", {}, "Game id cannot be used as a folder name: ../escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_manifest(c.game, c.manifest.value_or("not json"));
    grant(c.grants);
    // Cases share one directory and one record file. Both are removed first, so an install
    // directory found afterwards was created by this case.
    fs::remove_all(install_dir());
    fs::remove(install::installations_file_path());
    // A patch is considered for an installed game, so this case needs a record of 1.0 as well as a
    // game folder on disk.
    if (c.installed_1_0) {
      ASSERT_TRUE(install::upsert_installation(c.game, "1.0", "bin/game", "linux",
                                               install_dir().string()));
      fs::create_directories(game_dir(c.game));
    }
    auto before = sink_->all().size();
    auto got = download_game(app_, c.game, c.url, install_dir().string(), c.platform, c.version,
                             std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
    EXPECT_EQ(sink_->all().size(), before);
    EXPECT_EQ(active_downloads().size(), 0u);
    // A refused command must not create the install directory; it exists here just when the setup
    // above made it.
    EXPECT_EQ(fs::exists(install_dir()), c.installed_1_0);
  }
}

TEST_F(DownloadTest, AGameFolderThatCannotBeMadeLeavesTheRecordAlone) {
  other_game(plain_.url("/b.zip"), "");
  ASSERT_TRUE(install::upsert_installation("fluxmoren", "0.9", "bin/game", "linux",
                                           install_dir().string()));
  const std::string before = slurp(install::installations_file_path());
  fs::remove_all(install_dir());
  // The install path is a regular file, so creating the game folder under it fails with ENOTDIR.
  // That happens before a worker starts, so the caller gets the error as the return value and no
  // event is sent.
  std::ofstream(install_dir()) << "a file where the install directory should be";
  auto got = download_game(app_, "fluxmoren", plain_.url("/b.zip"), install_dir().string(),
                           "linux", "1.0", "F");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), texts::cat(texts::kCreateDirFailed, os_error_text(ENOTDIR)));
  EXPECT_EQ(slurp(install::installations_file_path()), before);
  EXPECT_TRUE(sink_->all().empty());
  EXPECT_EQ(active_downloads().size(), 0u);
}

// A body that is not the build can arrive with different statuses. 401 and 403 get a message about
// access, worded differently for product games. With 404 or 500 the body is kept as if it were the
// archive: "<html>nope</html>" has no digest to fail against, so the run ends in the zip reader's
// error.
TEST_F(DownloadTest, ResponsesThatAreNotTheBuild) {
  const std::string zip_error = "error: Failed to extract zip: Failed to read zip archive: ";
  struct Case {
    bool product;
    int status;
    std::string want_prefix;
    // Tells whether the final event carries the version: "1.0" after an access refusal, blank
    // after a failed extraction.
    bool filled;
  } cases[] = {
      {false, 401, "error: unauthorized", true},
      {false, 403, "error: unauthorized", true},
      {true, 401, "error: This Quillmere Pellucine account does not have access to this game.",
       true},
      {true, 403, "error: This Quillmere Pellucine account does not have access to this game.",
       true},
      {false, 404, zip_error, false},
      {false, 500, zip_error, false},
      {true, 404, zip_error, false},
  };
  grant({"grantAccess"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.product ? " product" : " other"));
    std::string game = c.product ? kProd : "fluxmoren";
    std::string url = c.product ? std::string(kProdEndpoint) + "1.0" : plain_.url("/b.zip");
    set_manifest(game, test::manifest_text("G", {{"1.0", "2024-01-01T00:00:00Z",
                                                  {{"linux", {url, ""}}}}}));
    // The same paths are registered again for each case, so the loop relies on the latest handler
    // replacing the earlier one.
    serve(plain_, "/b.zip", "<html>nope</html>", c.status);
    serve(api_, "/launcher/download/quillmere-prod/linux/1.0", "<html>nope</html>", c.status);
    // Installed before: a failed full download must not leave it looking installed.
    ASSERT_TRUE(install::upsert_installation(game, "0.9", "bin/game", "linux",
                                             install_dir().string()));
    auto events = run(game, url, "1.0", "G");
    const auto& last = events.back().payload;
    EXPECT_EQ(std::string(last["status"]).rfind(c.want_prefix, 0), 0u) << last["status"];
    EXPECT_EQ(last["percentage"], 0.0);
    EXPECT_EQ(last["version"], c.filled ? "1.0" : "");
    // The entry stays in the record file. Its emptied executable path, "bin/game" before the run,
    // is what stops it from counting as installed.
    EXPECT_EQ(install::find_installation(game)->executable_path, "");
  }
}

TEST_F(DownloadTest, CancelMidStreamDeletesThePartialArchive) {
  // The handler cancels from the server's side while the body is being sent, which fixes the
  // moment of the cancel without any sleeping.
  plain_.on("GET", "/big.zip", [&](auto&, httplib::Response& res) {
    // Announces 64 MiB and sends it in 64 KiB pieces, 1024 in all, so nearly everything is still
    // unsent when the cancel comes after the first.
    res.set_content_provider(
        64 << 20, "application/zip", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          std::string piece(64 << 10, 'x');
          // Once the client has dropped the connection the write fails, and returning false ends
          // the response.
          if (!sink.write(piece.data(), piece.size())) return false;
          // The first piece is on its way: the player cancels now.
          if (offset == 0) {
            // The id is still inside run() at this point, so it is read from the first event. This
            // needs the downloading event to be sent before the body arrives.
            auto events = sink_->all();
            (void)cancel_download(app_, events.front().payload["id"]);
          }
          return true;
        });
  });
  other_game(plain_.url("/big.zip"), "");
  auto events = run("fluxmoren", plain_.url("/big.zip"), "1.0", "Fluxmoren");
  EXPECT_EQ(statuses(events), (std::vector<std::string>{"downloading", "cancelled"}));
  EXPECT_EQ(events.back().payload["game_name"], "Fluxmoren");
  EXPECT_FALSE(fs::exists(game_dir("fluxmoren") / "fluxmoren-linux.zip"));
  // The game folder itself stays after a cancel; just its contents are gone.
  EXPECT_TRUE(fs::is_empty(game_dir("fluxmoren")));
}

TEST_F(DownloadTest, BodyOfUnknownLengthAndTheStoredToken) {
  const std::string zip = v1_zip();
  plain_.on("GET", "/stream", [zip](auto&, httplib::Response& res) {
    // Sends at most 1000 bytes per call and no Content-Length, so the client learns the end from
    // sink.done() and has no total to work out a percentage from.
    res.set_chunked_content_provider("application/zip", [zip](std::size_t off, httplib::DataSink& sink) {
      if (off >= zip.size()) {
        sink.done();
        return true;
      }
      sink.write(zip.data() + off, std::min<std::size_t>(1000, zip.size() - off));
      return true;
    });
  });
  // For a game that is not a product, the token stored under its game id is the one sent as the
  // bearer header.
  ASSERT_TRUE(auth::save_stored_token("fluxmoren", "server-token"));
  other_game(plain_.url("/stream"), test::sha256_hex(zip));
  auto events = run("fluxmoren", plain_.url("/stream"), "1.0", "Fluxmoren");
  EXPECT_EQ(events.back().payload["status"], "completed");
  EXPECT_EQ(slurp(game_dir("fluxmoren") / "bin/game"), kV1Binary);
  auto req = plain_.requests().at(0);
  // This looks at the request, not the response: a GET without a body should carry no length
  // header.
  EXPECT_EQ(req.header("content-length"), std::nullopt);
  EXPECT_EQ(req.header("authorization"), "Bearer server-token");
  EXPECT_EQ(install::find_installation("fluxmoren")->version, "1.0");
}

TEST_F(DownloadTest, NothingUnpackedBeforeTheDigestMatches) {
  const std::string zip = v1_zip();
  // sha256 gives the raw 32 bytes, which the cases below write as 64 hex digits or as base64.
  // These forms must be accepted alike, in either letter case and with or without the "sha256:"
  // prefix.
  const std::string raw = sha256(zip);
  std::string upper = hex_lower(raw);
  for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string hash;
    std::string want;
  } cases[] = {
      {"hex", hex_lower(raw), "completed"},
      {"upper hex with prefix", "sha256:" + upper, "completed"},
      {"base64", base64_encode(raw), "completed"},
      {"none published", "", "completed"},
      {"mismatch", test::sha256_hex("other"), texts::cat(texts::kErrorPrefix, texts::kDigestMismatch)},
      {"unknown form", "md5:0123", texts::cat(texts::kErrorPrefix, texts::kDigestUnknown)},
  };
  serve(plain_, "/b.zip", zip);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Completed cases leave a record behind, which would hide a missing or unwanted one in the
    // next case. Their files are left in place on purpose of the checks below: bin/game from an
    // earlier case must be gone after the mismatch.
    fs::remove(install::installations_file_path());
    other_game(plain_.url("/b.zip"), c.hash);
    auto events = run("fluxmoren", plain_.url("/b.zip"), "1.0", "F");
    EXPECT_EQ(events.back().payload["status"], c.want);
    bool ok = c.want == "completed";
    EXPECT_EQ(fs::exists(game_dir("fluxmoren") / "bin/game"), ok);
    EXPECT_EQ(install::find_installation("fluxmoren").has_value(), ok);
    if (!ok) {
      EXPECT_TRUE(fs::is_empty(game_dir("fluxmoren")));
    }
  }
  EXPECT_EQ(plain_.request_count(), 5u);  // an unknown form is refused before any request
}

TEST_F(DownloadTest, FailedPatchKeepsTheRecordAndMissingPatchDigestMeansFull) {
  const std::string v1 = v1_zip();
  // patch.json lists bin/game as patched but the archive has no bin/game.patch. The published
  // digest is that of this same archive, so it passes the digest check and fails while being
  // applied.
  std::string broken = quill::testing::zip_bytes(
      {{"patch.json",
        R"({"deleted":[],"replaced":[],"added":[],"patched":[{"filepath":"bin/game","hash":"x","filetype":"file"}]})"}});
  serve(plain_, "/full.zip", v1);
  serve(plain_, "/p.zip", broken);
  // Both builds use one full URL, so the URL alone cannot tell which version was installed. The
  // parameter decides whether the patch to 2.0 has a digest.
  auto manifest = [&](std::optional<std::string> patch_hash) {
    return test::manifest_text(
        "F", {{"2.0", "2024-02-01T00:00:00Z",
               {{"linux", {plain_.url("/full.zip"), "", plain_.url("/p.zip"), patch_hash}}}},
              {"1.0", "2024-01-01T00:00:00Z", {{"linux", {plain_.url("/full.zip"), ""}}}}});
  };
  set_manifest("fluxmoren", manifest(test::sha256_hex(broken)));
  ASSERT_EQ(run("fluxmoren", plain_.url("/full.zip"), "1.0", "F").back().payload["status"],
            "completed");
  const auto installed = install::find_installation("fluxmoren");

  // No version is asked, so 2.0 is selected and reached by patch from the installed 1.0.
  auto patched = run("fluxmoren", plain_.url("/full.zip"));
  std::string status = patched.back().payload["status"];
  EXPECT_EQ(status.rfind("error: Failed to apply patch: Missing patch file: ", 0), 0u) << status;
  // The whole record must be equal. A failed patch leaves the entry as it was, whereas a failed
  // full download empties its executable path.
  EXPECT_EQ(install::find_installation("fluxmoren"), installed);

  // A patch without a digest is passed over and the full archive is used, even though 1.0 is
  // installed and a patch URL exists.
  set_manifest("fluxmoren", manifest(std::nullopt));
  auto full = run("fluxmoren", plain_.url("/full.zip"));
  EXPECT_EQ(full.front().payload["url"], plain_.url("/full.zip"));
  EXPECT_EQ(full.back().payload["status"], "completed");
  // The recorded version is the selected build's, not whichever build is newest.
  EXPECT_EQ(install::find_installation("fluxmoren")->version, "2.0");
  // Going back to an older build is allowed; the record moves from 2.0 to 1.0 although the URL is
  // the same.
  run("fluxmoren", plain_.url("/full.zip"), "1.0");
  EXPECT_EQ(install::find_installation("fluxmoren")->version, "1.0");
}

TEST_F(DownloadTest, ClearingTheFolderRemovesLinksNotTheirTargets) {
  const fs::path outside = root_ / "keep";
  fs::create_directories(outside / "sub");
  std::ofstream(outside / "sub" / "precious.txt") << "mine";
  fs::create_directories(game_dir("fluxmoren") / "old");
  // One link points to a directory and one to a file. Following the first while clearing would
  // delete precious.txt outside the game folder.
  fs::create_directory_symlink(outside, game_dir("fluxmoren") / "link-dir");
  fs::create_symlink(outside / "sub" / "precious.txt", game_dir("fluxmoren") / "link-file");
  std::ofstream(game_dir("fluxmoren") / "old" / "stale.txt") << "stale";
  serve(plain_, "/b.zip", v1_zip());
  other_game(plain_.url("/b.zip"), "");
  EXPECT_EQ(run("fluxmoren", plain_.url("/b.zip"), "1.0").back().payload["status"], "completed");
  EXPECT_EQ(slurp(outside / "sub" / "precious.txt"), "mine");
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_dir("fluxmoren") / "link-dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_dir("fluxmoren") / "link-file")));
  EXPECT_FALSE(fs::exists(game_dir("fluxmoren") / "old"));
}

TEST_F(DownloadTest, NameWithoutVersionFolderAsFileAndCancelAfterTheEnd) {
  serve(plain_, "/b.zip", v1_zip());
  other_game(plain_.url("/b.zip"), "");
  // A name without a version is replaced too: both come from the manifest.
  auto done = run("fluxmoren", plain_.url("/b.zip"), std::nullopt, "Shown Name");
  ASSERT_EQ(done.back().payload["status"], "completed");
  for (const auto& e : done) {
    // The extractor's own events carry no game name, so they are left out of the check.
    if (e.payload["status"] == "extracting" && e.payload["game_name"] == "") continue;
    EXPECT_EQ(e.payload["game_name"], "Fluxmoren");
    EXPECT_EQ(e.payload["version"], "1.0");
  }

  // A finished id is no longer registered: the cancel answers with a bare "cancelled".
  const std::string id = done.back().payload["id"];
  const std::size_t before = sink_->all().size();
  ASSERT_TRUE(cancel_download(app_, id));
  auto after = sink_->all();
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back().payload["id"], id);
  EXPECT_EQ(after.back().payload["status"], "cancelled");
  EXPECT_EQ(after.back().payload["game_id"], "");

  // The game folder is a plain file: the command still starts, the worker cannot create the
  // archive and ends with the system's text.
  fs::remove_all(game_dir("fluxmoren"));
  // Here the install directory is fine and the path of the game folder is taken by a file. The
  // command therefore succeeds and the failure arrives as an event, unlike the case where the
  // folder cannot be made at all.
  std::ofstream(game_dir("fluxmoren")) << "not a folder";
  auto failed = run("fluxmoren", plain_.url("/b.zip"), "1.0", "F");
  ASSERT_EQ(failed.size(), 2u);
  const std::string status = failed.back().payload["status"];
  EXPECT_EQ(status.rfind("error: Not a directory", 0), 0u) << status;
  EXPECT_EQ(failed.back().payload["game_name"], "");
  EXPECT_EQ(slurp(game_dir("fluxmoren")), "not a folder");
}

// A child process of the test, killed when the test ends, however it ends.
struct Child {
  pid_t pid = -1;
  // Waiting after the kill reaps the child and guarantees that it has ended, along with the locks
  // it alone held. The pid test matters because kill() with 0 or -1 signals a whole group of
  // processes, and setting pid to -1 makes the destructor's second call harmless.
  void kill_now() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Child() { kill_now(); }
};

// True when nobody holds the folder's lock: a fresh open of the file gets it at once.
bool folder_lock_free(const fs::path& folder) {
  // Opened without O_CREAT, so a missing lock file counts as not free. flock belongs to the open
  // file description, so this new one conflicts with a lock held elsewhere in the same process
  // too.
  int fd = ::open(folder_lock_path(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(DownloadTest, AGameWithARunningDownloadIsRefusedUntilItEnds) {
  plain_.on("GET", "/held.zip", [&](auto&, httplib::Response& res) {
    // Holding back the response keeps the first download running for as long as the test needs.
    plain_.wait_for_release();
    res.set_content(v1_zip(), "application/zip");
  });
  other_game(plain_.url("/held.zip"), "");
  auto first = download_game(app_, "fluxmoren", plain_.url("/held.zip"), install_dir().string(),
                             "linux", "1.0", "F");
  ASSERT_TRUE(first) << first.error();

  // A game started while the lock is held must not keep it after the download.
  char sleep_path[] = "/bin/sleep", seconds[] = "30";
  // A spawned process inherits descriptors that are not marked close-on-exec, and a shared
  // descriptor would keep the flock alive after the worker closes its own. The sleep stands in for
  // a game that outlives the download.
  char* child_argv[] = {sleep_path, seconds, nullptr};
  Child game;
  ASSERT_EQ(posix_spawn(&game.pid, "/bin/sleep", nullptr, nullptr, child_argv, environ), 0);

  // The same game again, into its folder or another one: nothing is read, written or sent.
  const fs::path elsewhere = root_ / "elsewhere";
  // The second directory shows that the refusal goes by game id and not just by folder: no lock is
  // held on the folder under elsewhere.
  for (const fs::path& dir : {install_dir(), elsewhere}) {
    SCOPED_TRACE(dir.string());
    auto again = download_game(app_, "fluxmoren", plain_.url("/held.zip"), dir.string(), "linux",
                               "1.0", "F");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), texts::kAlreadyDownloading);
  }
  EXPECT_FALSE(fs::exists(elsewhere));
  // The one event and the one registry entry belong to the first download.
  EXPECT_EQ(sink_->all().size(), 1u);
  EXPECT_EQ(active_downloads().size(), 1u);

  plain_.release();
  EXPECT_EQ(sink_->wait_done(*first).back().payload["status"], "completed");
  // Has to come before kill_now: while the sleep is alive, a leaked lock descriptor would still
  // show up here.
  EXPECT_TRUE(folder_lock_free(game_dir("fluxmoren")));
  game.kill_now();
  // There is no second release() call, so the handler relies on the earlier release staying in
  // force.
  EXPECT_EQ(run("fluxmoren", plain_.url("/held.zip"), "1.0").back().payload["status"],
            "completed");
}

TEST_F(DownloadTest, AFolderHeldByAnotherProcessIsLeftAloneUntilThatProcessDies) {
  serve(plain_, "/b.zip", v1_zip());
  other_game(plain_.url("/b.zip"), "");
  ASSERT_TRUE(install::upsert_installation("fluxmoren", "0.9", "bin/game", "linux",
                                           install_dir().string()));
  fs::create_directories(game_dir("fluxmoren"));
  std::ofstream(game_dir("fluxmoren") / "other-window.part") << "being written";
  const std::string record = slurp(install::installations_file_path());

  // Another launcher in the middle of its install: it holds the folder's lock file.
  const std::string lock_file = folder_lock_path(game_dir("fluxmoren")).string();
  // The child writes one byte once it has the lock, so the parent does not try its download too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child holder{::fork()};
  ASSERT_GE(holder.pid, 0);
  if (holder.pid == 0) {
    int fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT, 0644);
    // _exit leaves without running the test framework's cleanup, which belongs to the parent. In
    // the child holder.pid is 0, and the loop below keeps it here until it is killed.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // The parent has closed its writing end, so a child that fails early closes the pipe and read
  // returns 0 instead of 1. The ten-second limit covers a child that hangs.
  pollfd p{ready[0], POLLIN, 0};
  char byte = 0;
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  auto refused = download_game(app_, "fluxmoren", plain_.url("/b.zip"), install_dir().string(),
                               "linux", "1.0", "F");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), texts::kFolderBusy);
  // The refusal comes before the folder is cleared, the record is changed or a request is sent, so
  // the other process's work is untouched.
  EXPECT_EQ(slurp(game_dir("fluxmoren") / "other-window.part"), "being written");
  EXPECT_EQ(slurp(install::installations_file_path()), record);
  EXPECT_TRUE(sink_->all().empty());
  EXPECT_EQ(active_downloads().size(), 0u);
  EXPECT_EQ(plain_.request_count(), 0u);

  // The holder dies without letting go: the folder is free at once, no waiting out a lease.
  holder.kill_now();
  // kill_now has already waited for the child, so its lock is gone and this run can start without
  // a retry.
  EXPECT_EQ(run("fluxmoren", plain_.url("/b.zip"), "1.0", "F").back().payload["status"],
            "completed");
  // With the lock obtained, a full install clears the folder first, and the other process's
  // leftover file goes with it.
  EXPECT_FALSE(fs::exists(game_dir("fluxmoren") / "other-window.part"));
  EXPECT_EQ(install::find_installation("fluxmoren")->version, "1.0");
}

TEST_F(DownloadTest, CancelOfAnUnknownIdSendsOneBareEvent) {
  ASSERT_TRUE(cancel_download(app_, "never-issued"));
  auto events = sink_->all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "download-progress");
  // Compares the serialized text, which also fixes the order of the keys and the form 0.0; a
  // comparison of parsed JSON would notice neither.
  EXPECT_EQ(events[0].text,
            R"({"id":"never-issued","game_id":"","url":"","filename":"","install_dir":"",)"
            R"("platform":"","status":"cancelled","percentage":0.0,"game_name":"","version":""})");
}

}  // namespace
}  // namespace quill::download

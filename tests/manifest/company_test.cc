// The company manifest commands: first start, the order of sources and their fallbacks.
#include "fakes/loopback_server.h"
#include "fixture.h"
#include "manifest/company_manifests.h"

namespace quill::manifest::test {
namespace {

using CompanyTest = ManifestFixture;
const std::string kBuiltin(security::BUILTIN_COMPANY_MANIFEST);

// With no manifest on disk, init creates the folders and writes the compiled-in text, so a read
// straight afterwards finds a local file.
TEST_F(CompanyTest, FirstStartWritesTheBuiltInManifest) {
  ASSERT_TRUE(init_manifests(app_).ok());
  EXPECT_TRUE(fs::is_directory(manifests() / "game-manifests"));
  EXPECT_EQ(slurp(manifests() / "company_manifest.json"), kBuiltin);

  ::testing::internal::CaptureStderr();
  // The built-in text has no manifestUrl, so the read stops at the local file and tries no
  // download. The two log lines must follow each other directly, and the second gives the size in
  // bytes.
  EXPECT_EQ(read_company_manifest(app_), kBuiltin);
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("No manifestUrl found in company manifest, using local version\n"
                     "Using local company manifest (" + std::to_string(kBuiltin.size()) + " bytes)\n"),
            std::string::npos) << out;
}

// The variable names a folder from which init takes the first copy. Once a local file exists it
// wins, so a later change in the source folder is not picked up.
TEST_F(CompanyTest, InitCopiesTheSourceButNeverReplacesALocalFile) {
  fs::path source = root() / "source";
  write_text(source / "company_manifest.json", "{\"from\":\"source\"}");
  ::setenv(kClientManifestDirVar, source.c_str(), 1);
  ASSERT_TRUE(init_manifests(app_).ok());
  EXPECT_EQ(slurp(manifests() / "company_manifest.json"), "{\"from\":\"source\"}");
  write_text(source / "company_manifest.json", "{\"from\":\"changed\"}");
  ASSERT_TRUE(init_manifests(app_).ok());
  EXPECT_EQ(slurp(manifests() / "company_manifest.json"), "{\"from\":\"source\"}");
}

TEST_F(CompanyTest, InitFailsWhenTheDirectoryCannotBeMade) {
  // A regular file now has the name of the manifests folder, so no directory can be created below
  // it. Init has to report that and not carry on without the folder.
  write_text(manifests(), "a file where the folder belongs");
  auto st = init_manifests(app_);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().starts_with("Failed to create game-manifests directory: ")) << st.error();
}

// The local file comes first and may be replaced by the copy its manifestUrl points to. The
// persistent cache follows when the local file cannot be used, and the compiled-in text comes
// last.
TEST_F(CompanyTest, SourcesInOrder) {
  fakes::LoopbackServer server;
  server.on("GET", "/remote.json", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("{\"remote\":true}", "application/json");
  });
  server.on("GET", "/garbage.json", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("<html>", "text/html");
  });
  // The body is 8 + 4096 + 2 = 4106 bytes long, well over the 1024-byte limit set for the row that
  // must fail to save it.
  const std::string big = "{\"pad\":\"" + std::string(4096, 'x') + "\"}";
  server.on("GET", "/big.json", [&big](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(big, "application/json");
  });
  auto with_url = [&](const std::string& path) {
    return "{\"manifestUrl\":\"" + server.url(path) + "\",\"games\":[]}";
  };
  struct Case {
    const char* name;
    // An empty optional means that the file is not created at all, which is a different case from
    // a file with unusable content.
    std::optional<std::string> local, cached;
    std::string want;
    std::optional<std::string> local_after;  // the local file afterwards
    bool disk_full = false;                   // no file may grow past 1 KiB during the read
  };
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it, so
  // the text is not valid UTF-8.
  const std::string bad_utf8 = "{\"a\":\"\xC3\x28\"}";
  // Keep the row with nothing anywhere last: the checks after the loop rely on the cache file it
  // leaves behind. Local text is returned even when it is no JSON, as with the lone brace.
  const std::vector<Case> cases = {
      {"local brace only", "{", std::nullopt, "{", "{"},
      {"manifestUrl not a string", "{\"manifestUrl\":5}", std::nullopt, "{\"manifestUrl\":5}",
       "{\"manifestUrl\":5}"},
      {"remote copy replaces local", with_url("/remote.json"), std::nullopt, "{\"remote\":true}",
       "{\"remote\":true}"},
      {"remote garbage keeps local", with_url("/garbage.json"), std::nullopt,
       with_url("/garbage.json"), with_url("/garbage.json")},
      {"remote 404 keeps local", with_url("/missing.json"), std::nullopt, with_url("/missing.json"),
       with_url("/missing.json")},
      {"non-UTF-8 local falls to cache", bad_utf8, "{\"cached\":1}", "{\"cached\":1}", bad_utf8},
      {"cache is not fetched again", std::nullopt, with_url("/remote.json"),
       with_url("/remote.json"), std::nullopt},
      {"remote copy that cannot be saved is still returned", with_url("/big.json"), std::nullopt,
       big, with_url("/big.json"), true},
      {"nothing anywhere", std::nullopt, std::nullopt, kBuiltin, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The in-memory company slot answers for any URL, so the remote copy fetched by one row would
    // otherwise be handed to the next.
    clear_manifest_caches();
    std::error_code ec;
    fs::remove_all(manifests(), ec);
    fs::remove_all(cache(), ec);
    if (c.local) write_text(manifests() / "company_manifest.json", *c.local);
    if (c.cached) write_text(cache() / "company_manifest.json", *c.cached);
    // The server lives through all rows, so a row can only be judged by how far the count has
    // moved since this point.
    size_t before = server.request_count();
    {
      // The size limit applies only inside this block. It has to be lifted before the checks below
      // and before the next row writes its files.
      std::optional<FileSizeLimit> full;
      if (c.disk_full) full.emplace(1024);
      EXPECT_EQ(read_company_manifest(app_), c.want);
    }
    if (c.local_after) {
      // For the row that cannot save, this shows that the old local file is still complete and was
      // not cut short by the failed write.
      EXPECT_EQ(slurp(manifests() / "company_manifest.json"), *c.local_after);
    } else {
      EXPECT_FALSE(fs::exists(manifests() / "company_manifest.json"));
    }
    // Without a local file no request is made. A cached copy is returned as it is, even if it
    // contains a manifestUrl.
    if (!c.local) {
      EXPECT_EQ(server.request_count(), before);
    }
  }
  // The compiled-in text went to the cache, so the next read finds it there.
  EXPECT_EQ(slurp(cache() / "company_manifest.json"), kBuiltin);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_company_manifest(app_), kBuiltin);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("from persistent cache ("), std::string::npos);
}

// Writing does not check for JSON, and reading returns such text unchanged because no manifestUrl
// can be found in it.
TEST_F(CompanyTest, WriteAcceptsAnyTextAndReadReturnsIt) {
  ASSERT_TRUE(write_company_manifest(app_, "not json at all").ok());
  EXPECT_EQ(read_company_manifest(app_), "not json at all");
}

}  // namespace
}  // namespace quill::manifest::test

/*
 * Tests the two gates a plugin command passes: whether the grant admits the command for a window
 * label and an execution context, and whether the scopes that come with it admit the URL or path.
 * The grant and scope tests build a fresh grant with main_window_grant(), run check_permission,
 * and hand the scopes from a successful result to url_in_scopes or path_in_scopes. Admission at
 * the first gate promises nothing at the second, as plugin:fs|read_file shows. The path tests
 * supply their own variable table, so the answers do not depend on the folders of the user running
 * them. The glob matching is also tested alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/permissions.h"
#include "shell/permissions.h"

namespace quill::shell {
namespace {

namespace fs = std::filesystem;

TEST(MainWindowGrant, AdmitsExactlyTheGrantedPluginCommands) {
  const PermissionGrant grant = app::main_window_grant();
  // The table below only samples the grant, so this count is what notices a command added or
  // dropped outside the sample. A deliberate change to the grant has to change the number too.
  EXPECT_EQ(grant.allowed.size(), 104u);
  EXPECT_TRUE(grant.denied.empty());
  struct Case {
    std::string_view key;
    bool admitted;
  };
  // Refused keys sit beside granted ones of the same plugin, such as dialog|save beside
  // dialog|open, because the grant is made command by command and not for a plugin as a whole.
  const Case cases[] = {
      {"plugin:app|version", true},
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:resources|close", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", false},
      {"plugin:dialog|message", false},
      {"plugin:dialog|ask", false},
      {"plugin:dialog|confirm", false},
      {"plugin:process|exit", true},
      {"plugin:process|restart", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download", true},
      {"plugin:updater|install", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:opener|open_url", true},
      {"plugin:opener|open_path", true},
      {"plugin:fs|read_file", true},
      {"plugin:fs|write_file", false},
      {"plugin:fs|remove", false},
      {"plugin:window|title", true},
      {"plugin:window|set_title", false},
      {"plugin:window|set_size", false},
      {"plugin:window|close", false},
      {"plugin:shell|execute", false},
      {"read_company_manifest", false},  // the program's own commands never meet this check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    auto r = check_permission(grant, c.key, "main", ExecContext::Local);
    EXPECT_EQ(r.ok(), c.admitted);
    if (!r.ok()) {
      EXPECT_EQ(r.error(), std::string(c.key) + " not allowed on window \"main\"");
    }
  }
}

TEST(MainWindowGrant, OtherWindowsAndRemotePagesAreRefused) {
  const PermissionGrant grant = app::main_window_grant();
  EXPECT_FALSE(check_permission(grant, "plugin:dialog|open", "settings", ExecContext::Local).ok());
  // The pattern "main*" would take in "main-2", as GlobMatch shows, so this case holds the grant
  // to the exact label.
  EXPECT_FALSE(check_permission(grant, "plugin:dialog|open", "main-2", ExecContext::Local).ok());
  EXPECT_FALSE(check_permission(grant, "plugin:dialog|open", "main", ExecContext::Remote).ok());
}

TEST(MainWindowGrant, ADenialWinsOverAGrant) {
  PermissionGrant grant = app::main_window_grant();
  // The denial has the same key, context and window as the call, which the unaltered grant admits.
  // The refusal can therefore only come from the denial taking precedence.
  grant.denied["plugin:dialog|open"].push_back({ExecContext::Local, {"main"}, {}, std::nullopt});
  EXPECT_FALSE(check_permission(grant, "plugin:dialog|open", "main", ExecContext::Local).ok());
}

TEST(OpenerScopes, UrlsOfTheFourSchemesOnly) {
  const PermissionGrant grant = app::main_window_grant();
  auto scopes = check_permission(grant, "plugin:opener|open_url", "main", ExecContext::Local);
  ASSERT_TRUE(scopes.ok());
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://quillmere.example/notes", true},
      {"http://127.0.0.1:9/x", true},
      {"mailto:help@quillmere.example", true},
      {"tel:+3212345678", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"ftp://example.org/", false},
      {"https:/no-double-slash", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(url_in_scopes(*scopes, c.url), c.allowed);
  }
}

TEST(FsScopes, NoPathIsAllowed) {
  const PermissionGrant grant = app::main_window_grant();
  auto scopes = check_permission(grant, "plugin:fs|read_file", "main", ExecContext::Local);
  ASSERT_TRUE(scopes.ok());
  // HOME is set to the folder that holds the first path, so an entry admitting files in the home
  // folder would make the next check fail.
  PathVariables vars{{"HOME", fs::temp_directory_path()}};
  EXPECT_FALSE(path_in_scopes(*scopes, fs::temp_directory_path() / "x", vars));
  EXPECT_FALSE(path_in_scopes(*scopes, "/etc/hostname", vars));
}

class OpenPathScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Ids are reused, so a tree
    // left by an earlier run is removed first.
    root = fs::temp_directory_path() / ("quill-scope-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (auto d : {"Downloads", "Documents/a/b/c", "Downloads-evil", "profile"})
      fs::create_directories(root / d);
    for (auto f : {"Downloads/sheet.pdf", "Documents/a/b/c/deep.pdf", "Downloads-evil/x.pdf",
                   "profile/secret.txt"})
      std::ofstream(root / f) << "x";
    // The link's own path lies in Downloads but its target lies in profile, so the two give
    // different answers when checked against the scopes.
    fs::create_symlink(root / "profile/secret.txt", root / "Downloads/link.txt");
    vars = {{"DOWNLOAD", root / "Downloads"}, {"DOCUMENT", root / "Documents"}};
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  PathVariables vars;
};

TEST_F(OpenPathScope, FilesInDownloadsAndDocumentsAtAnyDepth) {
  const PermissionGrant grant = app::main_window_grant();
  auto scopes = check_permission(grant, "plugin:opener|open_path", "main", ExecContext::Local);
  ASSERT_TRUE(scopes.ok());
  ASSERT_NE(scopes->command, nullptr);
  struct Case {
    std::string path;
    bool allowed;
  };
  // The ".." path and link.txt both start with the Downloads folder's text, and a "**" pattern
  // matched against that text would admit them. They are refused only if the path is resolved
  // before it is matched.
  const Case cases[] = {
      {(root / "Downloads/sheet.pdf").string(), true},
      {(root / "Documents/a/b/c/deep.pdf").string(), true},
      {(root / "Documents/a/new-file.pdf").string(), true},  // need not exist yet
      {(root / "profile/secret.txt").string(), false},
      {(root / "Downloads-evil/x.pdf").string(), false},     // a prefix is not a folder
      {(root / "Downloads").string(), false},                // the folder itself
      {(root / "Downloads/../profile/secret.txt").string(), false},
      {(root / "Downloads/link.txt").string(), false},       // a link out of the folder
      {"Downloads/sheet.pdf", false},                        // relative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_in_scopes(*scopes, c.path, vars), c.allowed);
  }
  // Without a Downloads folder to name, its entries admit nothing.
  PathVariables only_docs{{"DOCUMENT", root / "Documents"}};
  // The table above admits this same file with both variables set, so the missing DOWNLOAD alone
  // changes the answer.
  EXPECT_FALSE(path_in_scopes(*scopes, root / "Downloads/sheet.pdf", only_docs));
}

TEST(GlobMatch, StarsInUrlAndPathModes) {
  struct Case {
    std::string_view pattern, text;
    bool path_mode, match;
  };
  const Case cases[] = {
      {"main", "main", false, true},
      {"main", "mainx", false, false},
      {"main*", "main-2", false, true},
      {"https://*", "https://a/b/c", false, true},
      {"/d/*", "/d/f", true, true},
      {"/d/*", "/d/e/f", true, false},
      {"/d/**", "/d/e/f", true, true},
      {"/d/**/x", "/d/e/f/x", true, true},
      {"/d/*/x", "/d/e/f/x", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    EXPECT_EQ(glob_match(c.pattern, c.text, c.path_mode), c.match);
  }
}

}  // namespace
}  // namespace quill::shell

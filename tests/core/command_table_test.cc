/*
 * Holds the real command table to what the page sends and expects. One test dispatches commands by
 * name with JSON payloads and compares their answers, so decoding and bodies both run. The other
 * runs no body: it compares the name, mode and argument keys of the rows with a written list, in
 * both directions. The fixture gives the bodies a temporary directory to work in and removes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "core/command.h"
#include "manifest/dirs.h"

namespace quill::core {
namespace {

using app::async_command_count;
using app::command_count;
using app::command_rows;
using app::dispatch_command;
using app::find_command;
using nlohmann::json;

// Calls a command of the real table the way the shell does and waits for its one answer.
Answer call(const std::string& name, json payload) {
  // The resolver refers to this local promise, so the function must not return before the answer
  // has come. Blocking on the future ensures that, and it works the same whether the body runs on
  // this thread or another.
  std::promise<Answer> got;
  InvokeMessage msg;
  msg.command = name;
  msg.payload = std::move(payload);
  // Each call gets new credentials, so no admin login carries over from one case to the next. That
  // is why admin_is_authed answers false and admin_list_invites answers adminNotAuthed.
  msg.state = std::make_shared<admin::AdminCredentials>();
  msg.resolver = Resolver([&](Answer a) { got.set_value(std::move(a)); });
  EXPECT_TRUE(dispatch_command(std::move(msg))) << name;
  return got.get_future().get();
}

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    root_ = std::filesystem::temp_directory_path() / ("quill-table-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "bin");
    // Both overrides point into root_, so lookups based on the executable's directory or on
    // XDG_DATA_HOME stay inside the temporary tree.
    manifest::testing::set_executable_dir(root_ / "bin");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  // The overrides belong to the whole process, so they are undone here, before the directory they
  // point to is deleted.
  void TearDown() override {
    manifest::testing::set_executable_dir(std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

// Arguments are decoded in row order before the body runs. So auth_get_player with no arguments
// names apiUri, although gameId is missing too, and admin_create_invites with 2.0 complains about
// count, not about the missing login. Members called state or appHandle in a payload are ignored,
// because those arguments are injected.
TEST_F(CommandTable, RealRowsDecodeAndAnswerAsThePageExpects) {
  struct Case {
    const char* name;
    const char* payload;
    bool ok;
    // Null means the exact text is left open; the case then only shows that the arguments decoded.
    const char* want;
  } cases[] = {
      {"auth_has_token", "{}", false,
       "invalid args `gameId` for command `auth_has_token`: command auth_has_token missing required "
       "key gameId"},
      {"auth_get_token", "{}", false,
       "invalid args `gameId` for command `auth_get_token`: command auth_get_token missing required "
       "key gameId"},
      {"auth_get_player", "{}", false,
       "invalid args `apiUri` for command `auth_get_player`: command auth_get_player missing "
       "required key apiUri"},
      {"admin_list_invites", R"({"apiUri":"http://127.0.0.1:9","gameId":"g","includeUsed":false})",
       false, "adminNotAuthed"},
      {"admin_create_invites", R"({"apiUri":"a","gameId":"g","count":2.0})", false,
       "invalid args `count` for command `admin_create_invites`: invalid type: floating point "
       "`2.0`, expected u32"},
      {"admin_is_authed", R"({"state":"ignored"})", true, "false"},
      {"get_game_installation", R"({"gameId":"nobody"})", true, "null"},
      {"auth_get_email", R"({"gameId":"nobody"})", true, "null"},
      {"auth_has_token", R"({"gameId":"nobody"})", true, "false"},
      {"clean_bundle_for_update", "{}", true, "null"},
      {"print_and_play_load_layout_config", "{}", true, "null"},
      {"cancel_download", R"({"downloadId":"not-active"})", true, "null"},
      {"auth_logout_auth0", R"({"gameId":"quillmere-prod","appHandle":"ignored"})", true, "null"},
      {"download_game", R"({"gameId":"g","url":"u","installDir":"/tmp","platform":"linux","version":null})",
       false, nullptr},
      {"launch_game", R"({"gameId":"nobody","args":"one string"})", false,
       "invalid args `args` for command `launch_game`: invalid type: string \"one string\", "
       "expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = call(c.name, json::parse(c.payload));
    EXPECT_EQ(a.ok, c.ok);
    if (c.want) EXPECT_EQ(a.value, c.want);
    else EXPECT_EQ(a.value.find("invalid args"), std::string::npos) << a.value;  // reached the body
  }
}

// Writes a row's arguments the way the table below spells them: `key` text, `key?` optional
// text, `key[]?` optional list, `key:bool`, `key:u32`, `key:record`, `@key` injected.
std::string spell(const CommandRow& row) {
  std::string out;
  for (const ArgSpec& a : row.args) {
    // None marks the unused end of the argument list, so the first one found ends the row.
    if (a.kind == ArgKind::None) break;
    // The blank goes in only between arguments, so a row without any spells as the empty string.
    if (!out.empty()) out += ' ';
    std::string key(a.key);
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. Without a branch of its own, a new kind would vanish from the
    // spelling.
    switch (a.kind) {
      case ArgKind::AppHandle:
      case ArgKind::State: out += "@" + key; break;
      case ArgKind::Text: out += key; break;
      case ArgKind::OptText: out += key + "?"; break;
      case ArgKind::OptTextList: out += key + "[]?"; break;
      case ArgKind::Bool: out += key + ":bool"; break;
      case ArgKind::U32: out += key + ":u32"; break;
      case ArgKind::Record: out += key + ":record"; break;
      case ArgKind::None: break;
    }
  }
  return out;
}

// Every command the page may call, as the page calls it. A misspelt key here or in the table
// passes every body test and breaks the page, so the whole table is held against this list.
TEST(CommandTableShape, EveryRowHasItsNameModeAndArgumentKeysInOrder) {
  constexpr Mode S = Mode::Sync, A = Mode::Async;
  struct Row {
    std::string_view name;
    Mode mode;
    std::string_view args;
  } const want[] = {
      {"init_manifests", S, "@appHandle"},
      {"read_company_manifest", S, "@appHandle"},
      {"write_company_manifest", S, "@appHandle content"},
      {"get_manifests_dir", S, "@appHandle"},
      {"clean_bundle_for_update", S, ""},
      {"read_game_manifest", S, "@appHandle gameId language"},
      {"write_game_manifest", S, "@appHandle gameId language content"},
      {"force_reload_manifest", S, "@appHandle gameId language"},
      {"sync_manifests_command", S, "@appHandle"},
      {"force_refresh_all_manifests", S, "@appHandle"},
      {"auth_login", A, "apiUri email password gameId"},
      {"auth_signup", A, "apiUri email password inviteCode gameId"},
      {"auth_get_token", A, "gameId"},
      {"auth_get_player", A, "apiUri gameId"},
      {"auth_logout", S, "gameId"},
      {"auth_get_email", S, "gameId"},
      {"auth_has_token", S, "gameId"},
      {"auth_login_auth0", A, "@appHandle gameId config:record"},
      {"auth_cancel_auth0_login", S, "gameId"},
      {"auth_logout_auth0", A, "@appHandle gameId"},
      {"auth_get_auth0_session", A, "@appHandle gameId config:record"},
      {"download_game", S, "@appHandle gameId url installDir platform version? gameName?"},
      {"cancel_download", S, "@appHandle downloadId"},
      {"launch_game", S, "@appHandle gameId args[]?"},
      {"get_game_installation", S, "@appHandle gameId"},
      {"get_install_directory", S, "@appHandle gameId"},
      {"save_install_directory", S, "@appHandle gameId installDir platform"},
      {"check_game_installation", S, "@appHandle gameId"},
      {"get_default_install_dir", S, ""},
      {"get_game_version_status", S, "@appHandle gameId language?"},
      {"mark_game_as_uninstalled", S, "@appHandle gameId"},
      {"update_game_installation", S, "@appHandle gameId version relativeExecutablePath"},
      {"admin_login", A, "@state apiUri email password"},
      {"admin_logout", S, "@state"},
      {"admin_is_authed", S, "@state"},
      {"admin_list_invites", A, "@state apiUri gameId includeUsed:bool"},
      {"admin_create_invites", A, "@state apiUri gameId count:u32"},
      {"admin_promote_user", A, "@state apiUri email"},
      {"admin_get_entitlements", A, "@state apiUri email"},
      {"admin_grant_entitlement", A, "@state apiUri email gameId"},
      {"admin_revoke_entitlement", A, "@state apiUri email gameId"},
      {"admin_upload_card_data", A, "@state apiUri filePath partialUpdate:bool"},
      {"admin_reingest_quillmere_card_data", A, "apiUri authGameId"},
      {"print_and_play_fetch_card_art", A, "apiUri artName size? gameId?"},
      {"save_print_and_play_pdf", S, "fileName pdfBase64 piece?"},
      // The page sends only the path; the injected handle brings the system opener.
      {"print_and_play_open_pdf", S, "@appHandle path"},
      {"print_and_play_load_layout_config", S, ""},
      {"print_and_play_save_layout_config", S, "configJson"},
      {"print_and_play_clear_layout_config", S, ""},
  };
  // Adding or removing a command means changing the list and the fixed count of 49 below together,
  // and the count of 17 too if the command is asynchronous.
  EXPECT_EQ(command_count(), std::size(want));
  EXPECT_EQ(command_count(), 49u);
  EXPECT_EQ(async_command_count(), 17u);
  // Lookup is case-sensitive: one capital letter is enough to miss the row.
  EXPECT_EQ(find_command("Auth_has_token"), nullptr);
  for (const Row& w : want) {
    SCOPED_TRACE(w.name);
    const CommandRow* row = find_command(w.name);
    // A missing row has to end the test here, because the next checks read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mode, w.mode);
    EXPECT_EQ(spell(*row), w.args);
  }
  // And no row the list does not name.
  for (const CommandRow& row : command_rows()) {
    auto named = [&](const Row& w) { return w.name == row.name; };
    // Equal counts alone would not prove this. If the list named one command twice, the counts
    // could match while a row of the table went unlisted, and only this reverse pass would notice.
    EXPECT_TRUE(std::any_of(std::begin(want), std::end(want), named)) << row.name;
  }
}

}  // namespace
}  // namespace quill::core

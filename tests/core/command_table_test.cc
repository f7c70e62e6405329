#include <gtest/gtest.h>

#include <future>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "core/command.h"
#include "manifest/dirs.h"

namespace quill::core {
namespace {

using app::async_command_count;
using app::command_count;
using app::dispatch_command;
using app::find_command;
using nlohmann::json;

// Calls a command of the real table the way the shell does and waits for its one answer.
Answer call(const std::string& name, json payload) {
  std::promise<Answer> got;
  InvokeMessage msg;
  msg.command = name;
  msg.payload = std::move(payload);
  msg.state = std::make_shared<admin::AdminCredentials>();
  msg.resolver = Resolver([&](Answer a) { got.set_value(std::move(a)); });
  EXPECT_TRUE(dispatch_command(std::move(msg))) << name;
  return got.get_future().get();
}

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("quill-table-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "bin");
    manifest::testing::set_executable_dir(root_ / "bin");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    manifest::testing::set_executable_dir(std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

TEST_F(CommandTable, RealRowsDecodeAndAnswerAsThePageExpects) {
  struct Case {
    const char* name;
    const char* payload;
    bool ok;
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

TEST(CommandTableShape, NamesAreExactAndModesMatchTheirBodies) {
  EXPECT_EQ(command_count(), 49u);
  EXPECT_EQ(async_command_count(), 17u);
  EXPECT_EQ(find_command("Auth_has_token"), nullptr);
  for (const char* async_name : {"auth_login", "auth_get_player", "admin_login", "print_and_play_fetch_card_art"}) {
    SCOPED_TRACE(async_name);
    ASSERT_NE(find_command(async_name), nullptr);
    EXPECT_EQ(find_command(async_name)->mode, Mode::Async);
  }
  for (const char* sync_name : {"auth_logout", "admin_logout", "save_print_and_play_pdf", "init_manifests"}) {
    SCOPED_TRACE(sync_name);
    ASSERT_NE(find_command(sync_name), nullptr);
    EXPECT_EQ(find_command(sync_name)->mode, Mode::Sync);
  }
}

}  // namespace
}  // namespace quill::core

// The arguments a test build takes, and the seam file: routes only to loopback, nothing applied
// from a file that is refused in part.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/test_seam.h"
#include "shell/dialog_answers.h"
#include "util/http/testing.h"

namespace quill::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and clears the HTTP seam afterwards. That state is global to the
// process, so routes left by an accepted file would still be active in a later test.
class TestSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quill-seam-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in tmpl, so dir_ can be set only after
    // it succeeds.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    http::testing::reset();
    fs::remove_all(dir_);
  }
  // Each call overwrites the same seam.json. The stream is a temporary that closes at the end of
  // its statement, so the text is on disk before the path is returned.
  std::string file(const std::string& text) {
    fs::path p = dir_ / "seam.json";
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(TestSeam, ArgumentsSwitchAutomationOnOnlyWithTheSwitchFirst) {
  struct Case {
    std::vector<std::string> args;
    bool automation;
  };
  // Arguments without the switch in first place are no error: the result is ok and holds false.
  for (const Case& c : std::vector<Case>{{{}, false}, {{"--automation"}, true}, {{"--other"}, false},
                                         {{"--other", "--automation"}, false}}) {
    auto r = apply_test_arguments(c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.automation) << ::testing::PrintToString(c.args);
  }
  // Once the seam is asked for, a missing path or an unreadable file is a failure, not a start
  // without the seam.
  EXPECT_FALSE(apply_test_arguments({"--automation", "--test-seam"}).ok());
  EXPECT_FALSE(apply_test_arguments({"--automation", "--test-seam", (dir_ / "none.json").string()}).ok());
}

TEST_F(TestSeam, RefusedFilesApplyNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The target must be a numeric loopback address: "localhost" is refused as a name, and
  // "127.0.0.1.5" shows that a matching beginning is not enough. Port 70000 is above the largest
  // port, 65535.
  const Case cases[] = {
      {R"([])", "not a JSON object"},
      {R"({"routes": [{"host": "a.example", "port": 443, "to": "10.0.0.1", "toPort": 8443}]})", "127.0.0.0/8"},
      {R"({"routes": [{"host": "a.example", "port": 443, "to": "localhost", "toPort": 8443}]})", "127.0.0.0/8"},
      {R"({"routes": [{"host": "a.example", "port": 443, "to": "127.0.0.1.5", "toPort": 8443}]})", "127.0.0.0/8"},
      {R"({"routes": [{"host": "a.example", "port": 443, "to": "127.0.0.1", "toPort": 70000}]})", "needs host"},
      {R"({"ca": 5})", "must be a path"},
      // The loopback route before the bad one is not applied either.
      {R"({"routes": [{"host": "a.example", "port": 443, "to": "127.0.0.1", "toPort": 1},
                      {"host": "b.example", "port": 443, "to": "192.168.1.1", "toPort": 1}], "ca": "/x"})",
       "127.0.0.0/8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = apply_test_arguments({"--automation", "--test-seam", file(c.text)});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_FALSE(http::testing::detail::snapshot().active());
  }
}

TEST_F(TestSeam, AcceptedFileRoutesTrustsAndAnswersTheChooser) {
  const fs::path answers = dir_ / "answers.json";
  auto r = apply_test_arguments(
      {"--automation", "--test-seam",
       file(R"({"routes": [{"host": "api.example", "port": 443, "to": "127.0.0.2", "toPort": 40123}],
                "ca": "/tmp/ca.pem", "dialogAnswers": ")" + answers.string() + R"("})")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(*r);
  auto seam = http::testing::detail::snapshot();
  EXPECT_EQ(seam.connect_to, std::vector<std::string>{"api.example:443:127.0.0.2:40123"});
  EXPECT_EQ(seam.ca_file, "/tmp/ca.pem");

  // Each answer serves one chooser; without one the chooser counts as closed.
  std::ofstream(answers) << R"(["/games/here"])";
  shell::DialogOptions o;
  o.directory = true;
  o.title = "Pick";
  // The outer optional says whether the seam answers at all, the inner one whether paths were
  // chosen. The second call below has the outer without the inner, which means a closed chooser.
  auto first = shell::testing::dialog_answer(o);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, std::vector<std::string>{"/games/here"});
  auto second = shell::testing::dialog_answer(o);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  std::ifstream asked(answers.string() + ".asked");
  std::string line;
  int n = 0;
  while (std::getline(asked, line)) ++n;
  // The log gains a line for each chooser asked for, including the one that found no answer left.
  EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace quill::app

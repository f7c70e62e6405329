// The system opener with a stand-in xdg-open found on PATH: no real browser is started.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/system_opener.h"

namespace quill::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SystemOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quill-opener-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);  // only the stand-in, or nothing at all
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // An xdg-open that reports its pid and argument, then does what `rest` says.
  void stand_in(const std::string& rest) {
    const fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n%s\\n' \"$$\" \"$1\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"$0.report\"\n"
                          << rest << "\n";
    fs::permissions(script, fs::perms(0755));
  }
  // Bounded wait for the stand-in's report: its pid and the argument it was given.
  std::pair<pid_t, std::string> report() {
    const fs::path p = dir_ / "xdg-open.report";
    for (int i = 0; i < 1000 && !fs::exists(p); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(p);
    pid_t pid = -1;
    std::string arg;
    in >> pid;
    in.ignore();
    std::getline(in, arg);
    return {pid, arg};
  }
  // Bounded wait for the child to disappear; a zombie would keep its /proc entry.
  static bool gone(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 1000 && fs::exists(proc); ++i) std::this_thread::sleep_for(10ms);
    return !fs::exists(proc);
  }

  fs::path dir_;
  std::string saved_path_;
};

// A handler that keeps the browser in the foreground: opening answers while it still runs,
// and the handler is reaped once it ends.
TEST_F(SystemOpener, DoesNotWaitForAHandlerThatStaysRunning) {
  stand_in("exec /bin/sleep 120");  // bounded on its own; the test ends it much sooner
  auto opened = std::async(std::launch::async,
                           [] { return system_opener(20ms)->open("https://example.test/a b?c=$HOME;ls"); });
  auto [pid, arg] = report();
  ASSERT_GT(pid, 0);
  bool answered = opened.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "open() still waits for the handler";
  EXPECT_EQ(::kill(pid, 0), 0);  // still running
  ::kill(pid, SIGTERM);
  auto status = opened.get();
  if (answered) {
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0);
  }
  EXPECT_EQ(arg, "https://example.test/a b?c=$HOME;ls");
  EXPECT_TRUE(gone(pid)) << "the handler was not reaped";
}

TEST_F(SystemOpener, HandlerThatFailsAtOnceIsReported) {
  stand_in("exit 3");
  auto status = system_opener()->open("/tmp/sheet.pdf");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 3);
  auto [pid, arg] = report();
  EXPECT_EQ(arg, "/tmp/sheet.pdf");
  EXPECT_TRUE(gone(pid));

  fs::remove(dir_ / "xdg-open");
  auto missing = system_opener()->open("https://example.test/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace quill::app

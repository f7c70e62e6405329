// Starting the launcher again: the named executable, no arguments, and no descriptor of ours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/restart.h"
#include "signing.h"

namespace quill::shell {
namespace {

namespace fs = std::filesystem;

TEST(Restart, StartsTheExecutableAloneWithNothingOfOurs) {
  updater::testing::TempFolder dir;
  fs::path report = dir.path / "report";
  fs::path exe = dir.path / "quillmere-launcher";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[1], 57), 57);  // inheritable unless the start closes it
  // The child reports through a named pipe, so the test waits on its answer, not on a clock.
  ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
  int reader = ::open(report.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  updater::testing::write_file(
      exe, "#!/bin/sh\nif [ -e /proc/$$/fd/57 ]; then l=leaked; else l=clean; fi\n"
           "printf '%s %s\\n' \"$#\" \"$l\" > '" + report.string() + "'\n");
  fs::permissions(exe, fs::perms(0755));

  ASSERT_TRUE(start_executable(exe, "quillmere-launcher"));
  ::close(57);
  ::close(fds[0]);
  ::close(fds[1]);
  std::string got;
  pollfd p{reader, POLLIN, 0};
  while (got.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char buf[64];
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(reader);
  EXPECT_EQ(got, "0 clean\n");

  EXPECT_FALSE(start_executable(dir.path / "missing", ""));
}

}  // namespace
}  // namespace quill::shell

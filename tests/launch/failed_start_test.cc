// A start the system refuses: the sentence for the kind of error, the record kept, and the
// server of that attempt stopped.
#include "fixture.h"
#include "launch/texts.h"

namespace quill::launch::test {
namespace {

struct FailCase {
  const char* name;
  std::function<void(const fs::path& exe)> before;       // after install, before the launch
  std::function<void(const fs::path& exe)> after_gates;  // while access is checked
  std::function<std::string(const fs::path& exe)> want;
  friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
};

class FailedStartTest : public LaunchTest, public ::testing::WithParamInterface<FailCase> {};

const FailCase kFailCases[] = {
    {"DeletedAfterTheGates", nullptr, [](const fs::path& exe) { fs::remove(exe); },
     [](const fs::path& exe) { return texts::not_found(exe.string()); }},
    {"Mode0644", [](const fs::path& exe) { fs::permissions(exe, fs::perms(0644)); }, nullptr,
     [](const fs::path&) { return std::string(texts::kPermissionDenied); }},
    {"NotAProgram",
     [](const fs::path& exe) { std::ofstream(exe, std::ios::trunc) << "no program here\n"; },
     nullptr, [](const fs::path&) { return texts::launch_failed("Exec format error"); }},
};

TEST_P(FailedStartTest, SaysWhyKeepsTheRecordAndStopsTheServer) {
  const FailCase& c = GetParam();
  const fs::path exe = install_game("quillmere-dev");
  const auto record_before = install::find_installation("quillmere-dev");
  if (c.before) c.before(exe);
  if (c.after_gates) while_asked_ = [&] { c.after_gates(exe); };
  sign_in({"dev_access"});

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Status st = launch_game({}, "quillmere-dev", std::nullopt);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string errs = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), c.want(exe));
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(servers_ended(1)) << "the server of the failed attempt kept running";
  EXPECT_TRUE(eventually([] { return handoff_threads() == 0; }));
  EXPECT_EQ(install::find_installation("quillmere-dev"), record_before);
  EXPECT_NE(errs.find(texts::launch_failed("")), std::string::npos);
  EXPECT_NE(out.find(texts::kKeepingRecord), std::string::npos);
  EXPECT_EQ(out.find(texts::launched("quillmere-dev")), std::string::npos);
  EXPECT_EQ((out + errs).find(kToken), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Spawn, FailedStartTest, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quill::launch::test

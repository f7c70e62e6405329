#pragma once
// Keys and signatures made by Debian's minisign tool at test time, in a temporary folder.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/test_support.h"
#include "util/base/encoding.h"

extern char** environ;

namespace quill::updater::testing {

namespace fs = std::filesystem;

inline void run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class SigningKey {
 public:
  explicit SigningKey(const fs::path& dir, const std::string& name) : dir_(dir) {
    pub_ = dir / (name + ".pub");
    key_ = dir / (name + ".key");
    run_tool({"minisign", "-G", "-f", "-W", "-p", pub_.string(), "-s", key_.string()});
  }

  // The form of the build setting: base64 of the whole public key file.
  std::string pubkey_setting() const { return base64_encode(fakes::slurp(pub_)); }

  // The .minisig file's text for `data`; legacy signs the file itself instead of its digest.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& comment = "timestamp:1700000000\tfile:update.tar.gz") const {
    fs::path file = dir_ / "payload";
    fs::path sig = dir_ / "payload.minisig";
    write_file(file, data);
    std::vector<std::string> args{"minisign", "-S", "-s", key_.string(), "-m", file.string(),
                                  "-x", sig.string(), "-t", comment};
    if (legacy) args.insert(args.begin() + 2, "-l");
    run_tool(args);
    return fakes::slurp(sig);
  }

 private:
  fs::path dir_, pub_, key_;
};

// A temporary folder for one test, removed at its end.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quill-updater-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

// Runs `body` as an ordinary user and returns the text it answers. Root may write anywhere, so
// as root it runs in a child that has become uid 65534 after `as_root_first`; otherwise here.
inline std::string as_ordinary_user(const std::function<std::string()>& body,
                                    const std::function<void()>& as_root_first = {}) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    if (as_root_first) as_root_first();
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    std::string text = body();
    (void)!::write(fds[1], text.data(), text.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the ordinary user's run failed");
  return got;
}

}  // namespace quill::updater::testing

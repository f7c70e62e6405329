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

#include "fakes/ordinary_user.h"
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

using fakes::as_ordinary_user;

}  // namespace quill::updater::testing

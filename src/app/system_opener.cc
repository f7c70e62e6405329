#include "app/system_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace quill::app {

namespace {

class XdgOpener : public core::Opener {
 public:
  Result<int> open(const std::string& target) override {
    // One argument, no shell: the target can never be read as options or commands.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of ours reaches the handler
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return err(std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return err(std::strerror(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

}  // namespace

std::shared_ptr<core::Opener> system_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace quill::app

#include "app/system_opener.h"

#include "handoff/spawn_posix.h"

namespace quill::app {

namespace {

class XdgOpener : public core::Opener {
 public:
  explicit XdgOpener(std::chrono::milliseconds grace) : grace_(grace) {}
  Result<int> open(const std::string& target) override {
    // One argument, no shell: the target can never be read as options or commands.
    return handoff::spawn_with_grace("xdg-open", {target}, grace_);
  }

 private:
  std::chrono::milliseconds grace_;
};

}  // namespace

std::shared_ptr<core::Opener> system_opener(std::chrono::milliseconds grace) {
  return std::make_shared<XdgOpener>(grace);
}

}  // namespace quill::app

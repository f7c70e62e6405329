#pragma once
// The GTK 3 + WebKitGTK window around the bridge: builder, managed state, plugins in order, a
// setup hook and the invoke handler, then build-and-run on the calling (main) thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/invoke.h"
#include "shell/bridge.h"
#include "shell/context.h"

namespace quill::shell {

// First thing at start, before any thread of the launcher's own. True when this build already
// runs on the desktop's session bus: that process has been asked to raise its window, and this
// one should end. Without a display or a session bus, and under automation, every process runs
// on its own.
bool hand_over_to_running_instance(const std::string& app_id, bool automation);

class AppBuilder {
 public:
  AppBuilder& manage(std::shared_ptr<admin::AdminCredentials> state);
  // The system's handler for URLs and files: command bodies get it, and links to other origins
  // open in it.
  AppBuilder& opener(std::shared_ptr<core::Opener> opener);
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& setup(std::function<Status()> hook);
  AppBuilder& invoke_handler(std::function<bool(core::InvokeMessage)> handler);
  // Lets a WebDriver session drive the window. Has effect only in test builds.
  AppBuilder& automation(bool on);

  // Builds the window from the context, runs the setup hook, then the event loop. Returns an
  // error when the application cannot be built; when the loop ends the process exits.
  Status run(ShellContext context);

 private:
  std::shared_ptr<admin::AdminCredentials> state_;
  std::shared_ptr<core::Opener> opener_;
  std::vector<Plugin> plugins_;
  std::function<Status()> setup_;
  std::function<bool(core::InvokeMessage)> invoke_;
  bool automation_ = false;
};

}  // namespace quill::shell

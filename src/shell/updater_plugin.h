#pragma once
// The self-update plugin: "plugin:updater|check", "|download" and "|install". Transfers and
// installs run off the calling thread; their answers and progress messages reach the page
// through the bridge. One check and one download run at a time per process: a caller that
// comes while one runs joins it and gets the same answer under a handle of its own.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "updater/transfer.h"

namespace quill::shell::plugins {

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public key file
  std::string current_version;
  std::string target = "linux-x86_64";
  std::filesystem::path executable;  // resolved before any update could replace it
  updater::TransferLimits limits;
  // Runs a job away from the window's thread; a detached thread unless a test waits for its own.
  std::function<void(std::function<void()>)> run_in_background;
};

// Endpoints and key from the "updater" plugin settings; the executable from /proc/self/exe.
UpdaterOptions updater_options(const nlohmann::json& settings, std::string current_version);

Plugin updater(UpdaterOptions options);

}  // namespace quill::shell::plugins

namespace quill::shell::testing {

// End-to-end tests sign their own updates: this key replaces the configured one in
// updater_options. Settable from C++ only (the test seam of test builds); no environment
// variable or file can change the key of a shipped launcher.
void use_updater_pubkey(std::string pubkey);

}  // namespace quill::shell::testing

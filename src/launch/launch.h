#pragma once
// Starting a game: behind the installation, version and access gates, with the loopback sign-in
// handoff for the products.
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "handoff/handoff.h"
#include "launch/prepare.h"
#include "util/base/result.h"

namespace quill::launch {

// Command body. The game is started detached (and reaped when it exits); the launcher does not
// wait for it. Fails with one text for the page.
Status launch_game(const core::AppHandle& app, const std::string& game_id,
                   const std::optional<std::vector<std::string>>& args);

// Nothing for a game that is not a product; for a product, a running handoff server holding the
// account's ID token, or the text to show when there is no entitled session.
Result<std::optional<handoff::HandoffGuard>> check_launch_access(const std::string& game_id);

// Adds the port and secret variables (in that order) when a server runs; else does nothing.
void set_handoff_env(LaunchCommand& command, const std::optional<handoff::HandoffGuard>& guard);

namespace testing {
// Limits and end callback of the servers the launch starts from now on; nullopt restores the
// defaults.
void set_handoff_options(std::optional<handoff::HandoffOptions> options);
}  // namespace testing

}  // namespace quill::launch

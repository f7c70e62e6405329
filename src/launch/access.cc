/*
 * Settles whether a launch needs a sign-in handoff and sets one up. The game's required
 * entitlement selects the ID token, the token goes into a new handoff server, and that server's
 * guard goes back to the caller, which passes it on to fill the command's environment. The options
 * for new servers are shared state behind a mutex.
 */
#include <mutex>

#include "auth0/id_token.h"
#include "util/base/lines.h"
#include "launch/launch.h"
#include "launch/texts.h"
#include "security/config.h"

namespace quill::launch {
namespace {

std::mutex g_mu;
std::optional<handoff::HandoffOptions> g_options;

handoff::HandoffOptions handoff_options() {
  // The options are copied out under the lock, so the server start itself runs without holding it.
  std::lock_guard lock(g_mu);
  return g_options.value_or(handoff::HandoffOptions{});
}

}  // namespace

namespace testing {
void set_handoff_options(std::optional<handoff::HandoffOptions> options) {
  std::lock_guard lock(g_mu);
  g_options = std::move(options);
}
}  // namespace testing

Result<std::optional<handoff::HandoffGuard>> check_launch_access(const std::string& game_id) {
  auto entitlement = security::required_entitlement(game_id);
  // Success with an empty optional means no handoff is needed, so a caller tests the result first
  // and the guard second.
  if (!entitlement) return std::optional<handoff::HandoffGuard>();
  auto token = auth0::id_token_for_game(game_id, std::string(*entitlement));
  if (!token) return err(texts::kNoAccess);
  // The server's own error may describe the token; neither reaches a log or the page.
  auto guard = handoff::start_handoff(game_id, std::move(*token), handoff_options());
  if (!guard) {
    err_line(texts::kSignInNotPreparedLine);
    return err(texts::kSignInNotPrepared);
  }
  return std::optional<handoff::HandoffGuard>(std::move(*guard));
}

void set_handoff_env(LaunchCommand& command, const std::optional<handoff::HandoffGuard>& guard) {
  if (!guard) return;
  for (auto& var : handoff::handoff_env(*guard)) command.env.push_back(std::move(var));
}

}  // namespace quill::launch

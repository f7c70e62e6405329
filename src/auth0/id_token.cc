#include "auth0/id_token.h"

#include <mutex>

namespace quill::auth0 {
namespace {
std::mutex g_mu;
testing::IdTokenSource g_source;
}  // namespace

namespace testing {
void set_id_token_source(IdTokenSource source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}
}  // namespace testing

std::optional<std::string> id_token_for_game(const std::string& game_id,
                                             const std::string& entitlement) {
  testing::IdTokenSource source;
  {
    std::lock_guard lock(g_mu);
    source = g_source;
  }
  if (source) return source(game_id, entitlement);
  // No sign-in flow is built in yet: a launcher without a session has no token.
  return std::nullopt;
}

}  // namespace quill::auth0

#include "fakes/firm_play.h"

#include "fakes/firm_catalogue.h"
#include "fakes/session_messages.h"

namespace quill::fakes {
namespace {

constexpr std::uint16_t kPolicyViolation = 1008;

}  // namespace

FirmPlay::FirmPlay(LoopbackServer& games, LoopbackServer& products, std::string entitlement_claim,
                   Hooks hooks, std::chrono::seconds lifetime)
    : hooks_(std::move(hooks)),
      admin_({hooks_.password_of, hooks_.add_invite}),
      art_([this](const std::string& token) { return hooks_.player_of(token).has_value(); }) {
  admin_.serve_game_server(games);
  admin_.serve_products(products, std::move(entitlement_claim));
  art_.serve(games);
  SessionFront::Options options;
  options.backend_port = games.port();
  options.lifetime = lifetime;
  front_ = std::make_unique<SessionFront>(options, [this](WebSocket& ws, const std::string&) { serve_session(ws); });
}

FirmPlay::~FirmPlay() { stop(); }

void FirmPlay::stop() {
  if (front_) front_->stop();
}

// The page signs in with one AuthCommand; a good token gets the whole account in one data
// message, chunked as the server's own socket chunks it. Anything else is refused by closing.
void FirmPlay::serve_session(WebSocket& ws) {
  auto first = ws.receive();
  if (!first || !first->binary) return ws.close(kPolicyViolation);
  auto frame = session::read_frame(first->data);
  if (!frame || frame->chunk_count != 1) return ws.close(kPolicyViolation);
  auto token = session::auth_token(frame->payload);
  auto player = token ? hooks_.player_of(*token) : std::nullopt;
  if (!player) return ws.close(kPolicyViolation);

  ++sessions_;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::string envelope = session::data_updated_envelope(firm_catalogue(), *player, 0, now.count());
  for (const std::string& f : session::frames_of(envelope, ++transport_ids_))
    if (!ws.send_binary(f)) return;
  // The page closes once the server has been quiet for a moment.
  while (ws.receive()) {
  }
}

nlohmann::json FirmPlay::describe() const {
  nlohmann::json d = admin_.describe();
  d["gameServerDirect"] = front_->origin();
  d["sessions"] = sessions_.load();
  d["artServed"] = art_.served();
  return d;
}

}  // namespace quill::fakes

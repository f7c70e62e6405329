#pragma once
// What the loopback firm's game server adds for the admin console and print-and-play: the admin
// endpoints, card art, and the WebSocket session that hands a signed-in player the card
// catalogue and decks. A front listener serves the game server's address: /session itself,
// everything else passed on to the HTTP server.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/firm_admin.h"
#include "fakes/firm_card_art.h"
#include "fakes/loopback_server.h"
#include "fakes/ws_front.h"

namespace quill::fakes {

class FirmPlay {
 public:
  struct Hooks {
    // The e-mail of the player a game-server token belongs to, or nothing.
    std::function<std::optional<std::string>(const std::string& token)> player_of;
    std::function<std::optional<std::string>(const std::string& email)> password_of;
    std::function<void(const std::string& code)> add_invite;
  };

  FirmPlay(LoopbackServer& games, LoopbackServer& products, std::string entitlement_claim, Hooks hooks,
           std::chrono::seconds lifetime);
  ~FirmPlay();

  // Where the game server's host name should lead.
  const SessionFront& front() const { return *front_; }
  // {"admins", "gameServerDirect": the front's own address, "sessions": sessions served}
  nlohmann::json describe() const;
  void stop();

 private:
  void serve_session(WebSocket& ws);

  Hooks hooks_;
  FirmAdmin admin_;
  FirmCardArt art_;
  std::unique_ptr<SessionFront> front_;
  std::atomic<std::uint32_t> transport_ids_{0};
  std::atomic<int> sessions_{0};
};

}  // namespace quill::fakes

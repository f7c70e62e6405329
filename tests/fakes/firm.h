#pragma once
// A whole client firm on loopback, for the real window and the demo:
// - a game server (HTTP) for the firm's own games: e-mail and password accounts with invite
//   codes, per-game manifests and a build server with two versions of the stand-in game;
// - the three products' API and build server (HTTPS, test CA) at the hosts this build trusts;
// - the fake identity provider at this build's Auth0 domain, approving every sign-in;
// - a control port (HTTP) through which a test picks the account the provider signs in;
// - the game server's admin endpoints, card art and print-and-play session (fakes/firm_play.h).
// Everything binds to 127.0.0.1 on ephemeral ports; routes() says which host goes where.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_idp.h"
#include "fakes/firm_builds.h"
#include "fakes/firm_play.h"
#include "fakes/loopback_server.h"

namespace quill::fakes {

// The host of the firm's own games, named by the fixtures' company manifests.
inline constexpr const char* kFirmGamesHost = "games.emberwick.example.test";

class LoopbackFirm {
 public:
  struct Options {
    std::string game_binary;  // the stand-in game that the builds carry
    std::chrono::seconds lifetime{900};
  };

  explicit LoopbackFirm(Options options);
  ~LoopbackFirm();
  LoopbackFirm(const LoopbackFirm&) = delete;
  LoopbackFirm& operator=(const LoopbackFirm&) = delete;

  // {"gameServer", "control", "ca", "routes": [{host, port, to, toPort}], "accounts", "invites"}
  nlohmann::json describe() const;
  void stop();

 private:
  void serve_firm_games();
  void serve_accounts();
  void serve_products();
  void serve_control();

  Options options_;
  Streams streams_;
  std::unique_ptr<LoopbackServer> games_, products_, control_;
  std::unique_ptr<FakeIdp> idp_;
  std::unique_ptr<FirmPlay> play_;
  std::map<std::string, std::string> product_hosts_;  // host -> product id

  mutable std::mutex mu_;
  std::map<std::string, std::string> passwords_;  // e-mail -> password
  std::map<std::string, std::string> tokens_;     // token -> e-mail
  std::set<std::string> invites_;                 // unused invite codes
};

}  // namespace quill::fakes

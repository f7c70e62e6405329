#pragma once
// The game server's admin endpoints for the loopback firm: invites, promotion, entitlements and
// card-data upload behind Basic authorization, and the products' card-data re-ingest behind an
// ID token that grants "cardUpload".
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace quill::fakes {

class FirmAdmin {
 public:
  struct Hooks {
    // The password of a player account, or nothing when there is no such account.
    std::function<std::optional<std::string>(const std::string& email)> password_of;
    // A new invite code players may now sign up with.
    std::function<void(const std::string& code)> add_invite;
  };

  explicit FirmAdmin(Hooks hooks);

  // Routes under /admin/fluxmoren/ on the game server.
  void serve_game_server(LoopbackServer& games);
  // POST /admin/quillmere/card-data/reingest on the products' API server.
  void serve_products(LoopbackServer& products, std::string entitlement_claim);

  // {"admins": [{email, password}], "uploads": n}
  nlohmann::json describe() const;

 private:
  struct Invite {
    std::string code, game_id, assigned_email, created_at, used_at, used_by;
  };
  // The admin the request's Basic value names, or the status to refuse it with.
  std::optional<int> refusal(const RecordedRequest& r) const;
  void guarded(LoopbackServer& s, const std::string& method, const std::string& path,
               std::function<void(const RecordedRequest&, httplib::Response&)> body);

  Hooks hooks_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> admins_;  // e-mail -> password
  std::vector<Invite> invites_;
  std::map<std::string, std::vector<std::string>> entitlements_;  // e-mail -> names
  int uploads_ = 0;
  int next_code_ = 1;
};

}  // namespace quill::fakes

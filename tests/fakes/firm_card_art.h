#pragma once
// Card pictures behind the player's game-server token: GET
// /card-art/fluxmoren/{sm|md|lg}/{art name}.jpg for every art name of the firm's catalogue,
// each a gradient of its own colours, made on first request.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "fakes/loopback_server.h"

namespace quill::fakes {

// A baseline JPEG of width x height: a diagonal gradient between two colours taken from `seed`.
std::string gradient_jpeg(const std::string& seed, int width, int height);

class FirmCardArt {
 public:
  // `known_token` tells whether a bearer token is a signed-in player's.
  explicit FirmCardArt(std::function<bool(const std::string&)> known_token);
  void serve(LoopbackServer& games);
  int served() const;

 private:
  std::function<bool(const std::string&)> known_token_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> pictures_;  // path -> JPEG
  int served_ = 0;
};

}  // namespace quill::fakes

#pragma once
// The builds a loopback firm serves: the stand-in game zipped at start-up (nothing binary is
// committed), and the ways its build server can hand one out.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace quill::fakes {

struct FirmBuild {
  std::shared_ptr<const std::string> zip;
  std::string digest;  // as a game manifest lists it: "sha256:" and lower-case hex
};

// bin/game (the stand-in game, executable) and data/version.txt holding the version, so two
// versions differ in bytes and digest.
FirmBuild make_game_build(const std::string& game_binary, const std::string& version);

enum class Delivery {
  // A few pieces with pauses, then a pause before the body ends: long enough for a window to
  // show the percentage, and the body's end apart from its last piece, so the launcher's
  // "extracting" event is not swallowed by the page's throttle.
  paced,
  // Filler bytes, slowly, until the client goes away (a cancel) or the bound runs out.
  trickle,
};

// Streamed answers wait on this, so stopping the firm never waits out a pause.
class Streams {
 public:
  void serve(httplib::Response& res, std::shared_ptr<const std::string> bytes, Delivery how);
  void stop();

 private:
  bool pause(std::chrono::milliseconds ms);  // false once stopping

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace quill::fakes

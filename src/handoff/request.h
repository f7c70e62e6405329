#pragma once
// Reading and judging one handoff request, apart from sockets so every rule can be tested.
#include <chrono>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <variant>

#include "util/base/clock.h"

namespace quill::handoff {

enum class Reply { Ok, BadRequest, Forbidden, NotFound, MethodNotAllowed, TooLarge, Failed };

inline constexpr std::size_t kMaxHead = 8192;

// The whole reply for an error status, or the head for a 200 with the given body length.
std::string reply_head(Reply r, std::size_t body_length);
std::string_view reply_body(Reply r);  // error bodies; empty for Ok

// The verdict on a complete head: Ok only when the request carries the right secret.
Reply judge_request(std::string_view head, std::string_view secret);

// Time independent of where the two differ; the length difference is kept whole so a value
// longer than the secret by any amount never matches.
bool secret_matches(std::string_view value, std::string_view secret);

bool is_loopback_peer(const sockaddr_storage& peer);

// One connection's byte stream. read() returns >0 bytes, 0 at end of stream, <0 on error or
// when nothing arrived within the timeout.
class HeadSource {
 public:
  virtual ~HeadSource() = default;
  virtual ssize_t read(char* buf, std::size_t n, std::chrono::milliseconds timeout) = 0;
};

// Reads until the empty line, the size limit or the connection deadline, whichever is first.
std::variant<std::string, Reply> read_head(HeadSource& src, Clock& clock,
                                           std::chrono::steady_clock::time_point deadline,
                                           std::chrono::milliseconds read_timeout);

}  // namespace quill::handoff

// The handoff server's request head. The first byte sets how the bytes arrive (in pieces of
// 1 to 64 bytes, or at once); the rest is what the game sends. The head read is the same
// however it arrives and never longer than the limit (bytes after the blank line that came in
// the same read stay with it, and count), a request that ends at its blank line is judged the
// same however it arrives, and only a POST of the handoff path carrying the secret is Ok.
#include <algorithm>
#include <chrono>
#include <string>

#include "fuzz/fuzz.h"
#include "handoff/request.h"
#include "handoff/texts.h"
#include "util/base/manual_clock.h"

namespace {

using quill::fuzz::require;
namespace handoff = quill::handoff;
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";

class Pieces final : public handoff::HeadSource {
 public:
  Pieces(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  ssize_t read(char* buf, std::size_t n, std::chrono::milliseconds) override {
    const std::size_t k = std::min({n, piece_, bytes_.size()});
    std::copy_n(bytes_.data(), k, buf);
    bytes_.remove_prefix(k);
    return static_cast<ssize_t>(k);
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

std::variant<std::string, handoff::Reply> read(std::string_view bytes, std::size_t piece) {
  quill::ManualClock clock;
  Pieces source(bytes, piece);
  return handoff::read_head(source, clock, clock.mono_now() + std::chrono::seconds(5),
                            std::chrono::seconds(2));
}

std::string_view head_of(std::string_view buf) { return buf.substr(0, buf.find("\r\n\r\n") + 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 65 == 0 ? 1024 : data[0] % 65;
  const std::string_view in = quill::fuzz::bytes(data + 1, size - 1);

  const auto at_once = read(in, 1024), in_pieces = read(in, piece);
  const auto* a = std::get_if<std::string>(&at_once);
  const auto* b = std::get_if<std::string>(&in_pieces);
  if (a && b) require(head_of(*a) == head_of(*b), "the head is the same however it arrives");
  for (const auto* got : {a, b}) {
    if (!got) continue;
    require(got->size() <= handoff::kMaxHead, "a head read is within the limit");
    require(in.starts_with(*got), "a head read is what arrived");
  }
  if (in.size() >= 4 && in.find("\r\n\r\n") == in.size() - 4)
    require(at_once == in_pieces, "a request that ends at its blank line reads the same in pieces");

  if (handoff::judge_request(in, kSecret) == handoff::Reply::Ok) {
    require(in.find(kSecret) != std::string_view::npos, "an accepted request carries the secret");
    require(in.starts_with("POST") || in.find_first_not_of(" \t\r\n\f") == in.find("POST"),
            "an accepted request is a POST");
    require(in.find(handoff::texts::kPath) != std::string_view::npos, "an accepted request asks the path");
  }
  return 0;
}

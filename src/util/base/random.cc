#include "util/base/random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "util/base/encoding.h"

namespace quill {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  // Tokens, state values and file names depend on this: never fall back to a weak source.
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
    std::fputs("ERROR: the system random source failed\n", stderr);
    std::abort();
  }
  return out;
}

std::string random_hex(std::size_t n_bytes) {
  auto b = random_bytes(n_bytes);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string uuid_v4() {
  auto b = random_bytes(16);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string hex = hex_lower(std::string_view(reinterpret_cast<const char*>(b.data()), 16));
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20, 12);
}

double random_unit() {
  auto b = random_bytes(8);
  std::uint64_t v = 0;
  for (auto x : b) v = (v << 8) | x;
  return static_cast<double>(v >> 11) * 0x1.0p-53;  // 53 random bits: exactly representable
}

}  // namespace quill

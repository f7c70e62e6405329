#include "util/base/encoding.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace quill {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

using Table = std::array<std::uint8_t, 256>;

constexpr Table make_table(std::string_view alphabet) {
  Table t{};
  for (auto& v : t) v = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}

constexpr Table kStandardTable = make_table(kStandard);
constexpr Table kUrlSafeTable = make_table(kUrlSafe);

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

Error invalid_symbol(unsigned char c, std::size_t offset) {
  return err("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

// Strict decoding. The checks run in a fixed order so that each fault is reported the same
// way whatever else is wrong: a stray last byte first, then every symbol from the left, then
// length, padding and finally unused bits in the last symbol.
Result<std::string> decode(std::string_view in, const Table& table, bool require_pad) {
  const std::size_t len = in.size();
  const std::size_t rem = len % 4;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };

  if (rem == 1) {
    unsigned char last = byte(len - 1);
    if (last != kPad && table[last] == kInvalid) return invalid_symbol(last, len - 1);
  }
  // Every quad but the last is plain data; the last one may carry padding.
  std::size_t body = len - rem;
  if (rem == 0 && body >= 4) body -= 4;

  // Written through a pointer into a buffer sized up front: a PDF piece is megabytes, decoded
  // on the command lane, and appending byte by byte held the lane several times as long.
  std::string out(body / 4 * 3 + 3, '\0');
  char* w = out.data();
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint8_t v0 = table[byte(i)], v1 = table[byte(i + 1)], v2 = table[byte(i + 2)], v3 = table[byte(i + 3)];
    // Symbols are below 64 and kInvalid has the top bits set: one test for the four.
    if (((v0 | v1 | v2 | v3) & 0xc0) != 0) {
      for (std::size_t k = 0; k < 4; ++k)
        if (table[byte(i + k)] == kInvalid) return invalid_symbol(byte(i + k), i + k);
    }
    std::uint32_t n = (std::uint32_t{v0} << 18) | (std::uint32_t{v1} << 12) | (std::uint32_t{v2} << 6) | v3;
    w[0] = static_cast<char>(n >> 16);
    w[1] = static_cast<char>((n >> 8) & 0xff);
    w[2] = static_cast<char>(n & 0xff);
    w += 3;
  }

  std::uint8_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; body + k < len; ++k) {
    unsigned char c = byte(body + k);
    if (c == kPad) {
      if (k < 2) return invalid_symbol(c, body + k);  // no quad may start with padding
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    if (pads > 0) return invalid_symbol(kPad, body + first_pad);  // data after padding
    std::uint8_t v = table[c];
    if (v == kInvalid) return invalid_symbol(c, body + k);
    last_symbol = c;
    morsels[count++] = v;
  }
  if (len > 0 && count < 2) return err("Invalid input length: " + std::to_string(body + count));
  if (require_pad ? (pads + count) % 4 != 0 : pads > 0) return err("Invalid padding");

  std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                    (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  std::size_t tail_bytes = count * 6 / 8;
  std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
  if (count > 0 && (n & unused) != 0)
    return err("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
               std::to_string(body + count - 1) + ".");
  for (std::size_t k = 0; k < tail_bytes; ++k) *w++ = static_cast<char>((n >> (24 - 8 * k)) & 0xff);
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }
std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrlSafe, false); }

Result<std::string> base64_decode(std::string_view text) {
  return decode(text, kStandardTable, true);
}
Result<std::string> base64url_decode(std::string_view text) {
  return decode(text, kUrlSafeTable, false);
}

std::string sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &md_len, EVP_sha256(), nullptr) != 1)
    std::abort();  // only fails when OpenSSL itself is broken
  return std::string(reinterpret_cast<const char*>(md), md_len);
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace quill

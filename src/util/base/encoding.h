#pragma once
// Base64 (standard with padding, URL-safe without), SHA-256 and hex.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/base/result.h"

namespace quill {

std::string base64_encode(std::string_view bytes);       // standard alphabet, '=' padding
std::string base64url_encode(std::string_view bytes);    // URL-safe alphabet, no padding
// Strict decoders. Error texts: "Invalid symbol {}, offset {}.", "Invalid input length: {}",
// "Invalid last symbol {}, offset {}.", "Invalid padding" ({} symbol is the byte value).
Result<std::string> base64_decode(std::string_view text);
Result<std::string> base64url_decode(std::string_view text);

// 0-15 for a hexadecimal digit of either case, -1 otherwise.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string sha256(std::string_view bytes);               // 32 raw bytes
std::string hex_lower(std::string_view bytes);

}  // namespace quill

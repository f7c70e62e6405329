#pragma once
// Cryptographic randomness from the operating system (OpenSSL's DRBG).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quill {

std::vector<std::uint8_t> random_bytes(std::size_t n);  // aborts if the source fails
std::string random_hex(std::size_t n_bytes);             // lower-case, 2*n_bytes digits
std::string uuid_v4();                                   // 36 lower-case characters with hyphens
double random_unit();                                    // uniform in [0, 1), for retry jitter

}  // namespace quill

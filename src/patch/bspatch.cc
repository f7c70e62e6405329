#include "patch/bspatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quill::patch {
namespace {

constexpr std::size_t kControlSize = 24;
constexpr std::uint64_t kPiece = 64 * 1024;

// dst[i] += src[i] modulo 256, eight bytes at a time: the low seven bits of each byte add
// without reaching the next byte, and the top bit is their carry-less sum.
void add_bytes(char* dst, const char* src, std::size_t n) {
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7full, kHigh = ~kLow;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    std::uint64_t sum = ((a & kLow) + (b & kLow)) ^ ((a ^ b) & kHigh);
    std::memcpy(dst + i, &sum, 8);
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<char>(static_cast<unsigned char>(dst[i]) +
                               static_cast<unsigned char>(src[i]));
  }
}

std::uint64_t read_u64le(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Sign and magnitude: bit 63 is the sign, so "-0" is 0.
std::int64_t read_offset(const char* p) {
  std::uint64_t raw = read_u64le(p);
  auto magnitude = static_cast<std::int64_t>(raw & ~(std::uint64_t{1} << 63));
  return (raw >> 63) ? -magnitude : magnitude;
}

// One pass over the records with every check in the patch's own order; the new bytes are
// appended only when `out` is given, else `new_size` sums what the records declare.
BspatchError walk(std::string_view old_bytes, std::string_view patch, std::string* out,
                  std::uint64_t* new_size) {
  std::uint64_t old_pos = 0;
  std::size_t at = 0;
  while (at < patch.size()) {
    if (patch.size() - at < kControlSize) return BspatchError::kUnexpectedEnd;
    const char* ctrl = patch.data() + at;
    std::uint64_t diff_len = read_u64le(ctrl);
    std::uint64_t extra_len = read_u64le(ctrl + 8);
    std::int64_t seek = read_offset(ctrl + 16);
    at += kControlSize;

    std::uint64_t data_len = 0;
    if (__builtin_add_overflow(diff_len, extra_len, &data_len)) return BspatchError::kInvalidData;
    if (data_len > patch.size() - at) return BspatchError::kUnexpectedEnd;

    std::uint64_t old_end = 0;
    if (__builtin_add_overflow(old_pos, diff_len, &old_end)) return BspatchError::kInvalidData;
    if (old_end > old_bytes.size()) return BspatchError::kUnexpectedEnd;

    // Both lengths are now bounded by the bytes really present.
    if (new_size) *new_size += data_len;
    if (out) {
      // Piece by piece, so each piece is added to while it is still in the cache.
      const char* diff = patch.data() + at;
      const char* old_run = old_bytes.data() + old_pos;
      for (std::uint64_t done = 0; done < diff_len; done += kPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, diff_len - done));
        std::size_t base = out->size();
        out->append(diff + done, n);
        add_bytes(out->data() + base, old_run + done, n);
      }
      out->append(diff + diff_len, static_cast<std::size_t>(extra_len));
    }
    at += static_cast<std::size_t>(data_len);

    // old_end <= old size, so it fits a signed 64-bit value.
    std::int64_t next = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(old_end), seek, &next) || next < 0)
      return BspatchError::kInvalidData;
    old_pos = static_cast<std::uint64_t>(next);
  }
  return BspatchError::kNone;
}

}  // namespace

BspatchError bspatch(std::string_view old_bytes, std::string_view patch, std::string& out) {
  // The whole patch is checked before anything is built: a patch that promises more than it or
  // the old file holds is refused at no cost. What is left declares a new file no larger than
  // the patch's own data, which is then allocated once.
  std::uint64_t new_size = 0;
  if (BspatchError e = walk(old_bytes, patch, nullptr, &new_size); e != BspatchError::kNone)
    return e;
  out.reserve(out.size() + static_cast<std::size_t>(new_size));
  return walk(old_bytes, patch, &out, nullptr);
}

}  // namespace quill::patch

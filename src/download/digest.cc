/*
 * Turns a written SHA-256 digest into its raw bytes and computes the same form from streamed data
 * through OpenSSL, so the two strings can be compared directly.
 */
#include "download/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "download/texts.h"
#include "util/base/encoding.h"

namespace quill::download {
namespace {

bool starts_with_prefix(std::string_view s) {
  constexpr std::string_view kPrefix = "sha256:";
  if (s.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::string> parse_sha256_digest(std::string_view text) {
  if (starts_with_prefix(text)) text.remove_prefix(7);
  if (text.size() == 64) {
    // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163. One bad digit rejects the whole
    // text.
    std::string raw;
    for (std::size_t i = 0; i < 64; i += 2) {
      int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
      if (hi < 0 || lo < 0) return err(std::string(texts::kDigestUnknown));
      raw += char(hi * 16 + lo);
    }
    return raw;
  }
  if (text.size() == 44) {
    auto raw = base64_decode(text);
    // 32 bytes encode to 44 characters, but 44 characters can also decode to 31 or 33 bytes, so
    // the length is checked again.
    if (raw && raw->size() == 32) return *raw;
  }
  return err(std::string(texts::kDigestUnknown));
}

struct Sha256Stream::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : impl_(std::make_unique<Impl>()) {
  // A constructor has no Status to return, and no digest could be computed without a context.
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Sha256Stream::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Ends the computation: the context takes no more updates after this.
  EVP_DigestFinal_ex(impl_->ctx, out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace quill::download

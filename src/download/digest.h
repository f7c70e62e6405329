#pragma once
// The integrity check of downloaded builds and patches against the manifest's SHA-256 digest.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::download {

// The 32 raw bytes of a SHA-256 digest written as 64 hexadecimal digits (either case) or in
// standard Base64 with padding, with or without a "sha256:" prefix; any other form fails.
Result<std::string> parse_sha256_digest(std::string_view text);

// SHA-256 over a body that arrives in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  std::string finish();  // 32 raw bytes

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quill::download

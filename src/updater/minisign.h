#pragma once
// minisign signatures checked with OpenSSL: Ed25519 over the BLAKE2b-512 digest of the file
// ("ED", the default) or over the file itself (legacy "Ed"), by the key whose id the signature
// names, and a second signature over the trusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The settings' form: the base64 of the two-line public key file.
Result<PublicKey> parse_public_key(std::string_view setting);
// The four lines of a .minisig file.
Result<Signature> parse_signature(std::string_view file_text);

// Error texts say what did not match; callers wrap them.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The feed's form: `signature_b64` is the base64 of the .minisig file. Any failure, a
// malformed signature included, reads "... signature did not verify (...)".
Status verify_update(std::string_view pubkey_setting, std::string_view signature_b64,
                     std::string_view data);

// A key id as minisign prints it (16 upper-case hex digits, last byte first).
std::string key_id_text(const KeyId& id);

}  // namespace quill::updater

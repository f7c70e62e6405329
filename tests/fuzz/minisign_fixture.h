/*
 * Builds an Ed25519 key pair in the constructor and keeps the private key, the key id and the text
 * of the public key file, from which the other methods work without changing them. A signature
 * file holds two signatures: one over the message or its digest, and one over that signature
 * joined with the trusted comment. A failure to make the key or to sign throws, so no half-made
 * fixture is handed out.
 */
#pragma once
// A minisign key of the fuzz targets, made from a fixed seed, and the signatures it makes in
// minisign's file format, so a target knows the one genuine signature of its message.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/base/encoding.h"

namespace quill::fuzz {

class MinisignFixture {
 public:
  static constexpr std::string_view kMessage = "quillmere-launcher 0.0.63 linux-x86_64 archive bytes";
  static constexpr std::string_view kComment = "timestamp:1700000000\tfile:update.tar.gz";

  MinisignFixture() {
    std::array<unsigned char, 32> seed{};
    // Gives the bytes 1, 8, 15 and so on up to 7 * 31 + 1 = 218, so the cast drops nothing and
    // each run has the same key.
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(7 * i + 1);
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    std::array<unsigned char, 32> pub{};
    // Goes in as the room in pub and comes back as the length written.
    std::size_t len = pub.size();
    if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &len) != 1)
      throw std::runtime_error("no Ed25519 key");
    // The comment line in the public file shows this id as a little-endian number, hence its bytes
    // in reverse.
    id_ = std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    // Two tag bytes, eight of id and 32 of key make 42 bytes before base64.
    const std::string line = "Ed" + id_ + std::string(reinterpret_cast<char*>(pub.data()), 32);
    public_file_ = "untrusted comment: minisign public key 8877665544332211\n" + base64_encode(line) + "\n";
  }

  // The build setting's form: base64 of the public key file.
  std::string pubkey_setting() const { return base64_encode(public_file_); }
  const std::string& public_file() const { return public_file_; }

  // A .minisig file for `data`: "ED" signs its BLAKE2b-512 digest, legacy "Ed" the bytes.
  std::string signature_file(std::string_view data, bool legacy = false,
                             std::string_view comment = kComment) const {
    const std::string signed_bytes = legacy ? std::string(data) : blake2b512(data);
    const std::string sig = sign(signed_bytes);
    // Covers the raw signature followed by the comment text without its "trusted comment: " label,
    // so a changed comment needs a new global signature.
    const std::string global = sign(sig + std::string(comment));
    // The tag must name the form signed above, since a verifier picks digest or plain bytes by it.
    return "untrusted comment: signature from minisign secret key\n" +
           base64_encode((legacy ? "Ed" : "ED") + id_ + sig) + "\ntrusted comment: " +
           std::string(comment) + "\n" + base64_encode(global) + "\n";
  }

 private:
  struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char out[64];
    std::size_t len = sizeof out;
    // No digest is named because Ed25519 hashes internally, and it signs in one call, not in
    // updates.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
      throw std::runtime_error("Ed25519 signing failed");
    return std::string(reinterpret_cast<char*>(out), len);
  }
  static std::string blake2b512(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
  }

  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  std::string id_;
  std::string public_file_;
};

}  // namespace quill::fuzz

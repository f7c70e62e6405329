/*
 * Builds signed tokens and the matching key set for tests. A signer generates one RSA key when it
 * is constructed and keeps it for life, so tokens from sign or mint verify against the modulus and
 * exponent that jwk exports, and jwks_of gathers those exports into one JSON text. Header,
 * payload, signature and key numbers all pass through b64url first.
 */
#include "test_signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

#include "util/base/encoding.h"

namespace quill::auth0::test {
namespace {

// bn starts null, so the getter allocates the number and it is freed here after the copy.
// BN_num_bytes gives the minimal length, so there is no leading zero byte: exponent 65537 becomes
// 01 00 01, which encodes as AQAB.
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("no RSA parameter");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  BN_free(bn);
  return b64url(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

std::string b64url(std::string_view bytes) { return base64url_encode(bytes); }

TestSigner::TestSigner(std::string kid)
    : kid_(std::move(kid)), key_(EVP_RSA_gen(2048), EVP_PKEY_free) {
  if (!key_) throw std::runtime_error("RSA key generation failed");
}

nlohmann::json TestSigner::jwk() const {
  return {{"kty", "RSA"},
          {"kid", kid_},
          {"use", "sig"},
          {"alg", "RS256"},
          {"n", bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N)},
          {"e", bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E)}};
}

std::string TestSigner::sign(const nlohmann::json& header, const nlohmann::json& payload) const {
  std::string input = b64url(header.dump()) + "." + b64url(payload.dump());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t len = 0;
  EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_.get());
  // With no output buffer this call only reports the largest signature size; the second call
  // signs, and sets len to the length really written.
  EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                 input.size());
  std::string sig(len, '\0');
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(input.data()), input.size());
  EVP_MD_CTX_free(md);
  sig.resize(len);
  return input + "." + b64url(sig);
}

// The header carries this signer's kid, the same one jwk publishes, so a verifier can pick the
// right key from a set of several.
std::string TestSigner::mint(const nlohmann::json& payload) const {
  return sign({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}}, payload);
}

std::string jwks_of(std::initializer_list<const TestSigner*> signers) {
  nlohmann::json keys = nlohmann::json::array();
  for (const auto* s : signers) keys.push_back(s->jwk());
  return nlohmann::json{{"keys", keys}}.dump();
}

}  // namespace quill::auth0::test

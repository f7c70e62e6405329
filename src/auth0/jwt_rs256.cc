/*
 * Splits a compact JWS into decoded parts, turns a JWK's modulus and exponent into an OpenSSL
 * public key, and checks signatures with it. Decoding proves nothing about the issuer: a payload
 * may be believed only once verify_rs256 has accepted the signing input and signature. The
 * functions share no state, and the OpenSSL objects sit in smart pointers, so early returns free
 * them.
 */
#include "auth0/jwt_rs256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>

#include "util/base/encoding.h"
#include "util/json/read.h"

namespace quill::auth0::jwt {
namespace {

// Membership only tells known names from unknown ones, which already refuses `none`; the narrowing
// to RS256 happens in verify_id_token.
constexpr std::array<std::string_view, 12> kJwsAlgorithms = {
    "HS256", "HS384", "HS512", "ES256", "ES384", "RS256",
    "RS384", "RS512", "PS256", "PS384", "PS512", "EdDSA"};

Result<std::string> decode_part(std::string_view part, std::string_view what) {
  auto bytes = base64url_decode(part);
  if (!bytes) return err(std::string(what) + " is not base64url: " + bytes.error());
  return std::move(bytes).value();
}

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Result<Bn> big_number(const std::optional<std::string>& b64, std::string_view name) {
  // An empty text is refused like an absent one, since it would decode to no bytes and become the
  // number zero.
  if (!b64 || b64->empty()) return err("the key has no `" + std::string(name) + "`");
  auto bytes = base64url_decode(*b64);
  if (!bytes) return err("`" + std::string(name) + "` is not base64url: " + bytes.error());
  // JWK integers are unsigned and big-endian, the form BN_bin2bn reads: `AQAB` decodes to 01 00
  // 01, which is 65537.
  Bn bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()),
                  static_cast<int>(bytes->size()), nullptr));
  if (!bn) return err("`" + std::string(name) + "` could not be read");
  return bn;
}

}  // namespace

Result<CompactToken> decode_compact(std::string_view token) {
  std::size_t first = token.find('.');
  // A missing first dot is carried on as npos, so one test covers too few dots. For `a.b.c`, first
  // is 1 and second is 3.
  std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return err("the token does not have three dot-separated parts");
  CompactToken out;
  auto header_text = decode_part(token.substr(0, first), "the header");
  if (!header_text) return err(header_text.error());
  // Tested ahead of the JSON reader so that an array or a bare value gets this message; leading
  // JSON white space is allowed.
  if (header_text->find_first_not_of(" \t\r\n") == std::string::npos ||
      (*header_text)[header_text->find_first_not_of(" \t\r\n")] != '{')
    return err("the header is not a JSON object");
  auto header = json::read<JoseHeader>(*header_text);
  if (!header) return err(header.error());
  bool known = false;
  for (auto alg : kJwsAlgorithms) known = known || header->alg == alg;
  if (!known) return err("unknown algorithm `" + header->alg + "`");
  out.header = std::move(header).value();

  auto payload = decode_part(token.substr(first + 1, second - first - 1), "the payload");
  if (!payload) return err(payload.error());
  auto signature = decode_part(token.substr(second + 1), "the signature");
  if (!signature) return err(signature.error());
  out.payload = std::move(payload).value();
  out.signature = std::move(signature).value();
  // The signature covers the encoded text as received, so it is cut from the token; encoding the
  // decoded parts again could give other bytes.
  out.signing_input = std::string(token.substr(0, second));
  return out;
}

Result<Key> key_from_jwk(const Jwk& jwk) {
  // A JWK without `kty` is taken as RSA and stands or falls with its `n` and `e`.
  if (jwk.kty && *jwk.kty != "RSA") return Key{};
  auto n = big_number(jwk.n, "n");
  if (!n) return err(n.error());
  auto e = big_number(jwk.e, "e");
  if (!e) return err(e.error());

  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  // The builder keeps both numbers by reference, so n and e must live until
  // OSSL_PARAM_BLD_to_param has run.
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n->get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e->get()))
    return err("the RSA parameters could not be prepared");
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0 || !raw)
    return err("the RSA key could not be built from `n` and `e`");
  return Key(raw, EVP_PKEY_free);
}

Status verify_rs256(const Key& key, std::string_view signing_input, std::string_view signature) {
  if (!key) return err("the signing key cannot verify RS256");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No padding is set, so OpenSSL's default for RSA keys applies: PKCS#1 v1.5, the one RS256
  // needs.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0)
    return err("the signature could not be checked");
  int ok = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(signing_input.data()),
                            signing_input.size());
  // A mismatch gives 0 and other errors may give a negative value, so a plain non-zero test would
  // accept some errors.
  if (ok != 1) return err("the signature is invalid");
  return {};
}

}  // namespace quill::auth0::jwt

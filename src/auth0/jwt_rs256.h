#pragma once
// The small JWT verifier the ID-token check rests on: compact JWS parts, the JOSE header,
// RSA keys from JWK members and RS256 (RSASSA-PKCS1-v1_5 with SHA-256) on OpenSSL 3.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth0/jwks_cache.h"
#include "util/base/result.h"
#include "util/json/record.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace quill::auth0::jwt {

struct JoseHeader {
  std::string alg;
  std::optional<std::string> kid;

  static constexpr auto json_record() {
    using namespace quill::json;
    return record("Header", field("alg", &JoseHeader::alg), field("kid", &JoseHeader::kid));
  }
};

struct CompactToken {
  JoseHeader header;
  std::string signing_input;  // "<header>.<payload>" as written
  std::string payload;        // decoded JSON text
  std::string signature;      // decoded bytes
};

// Splits and decodes a compact token and reads its header; the alg must be a JWS algorithm
// name. Errors describe what was wrong, for "Could not read ... header: {}".
Result<CompactToken> decode_compact(std::string_view token);

using Key = std::shared_ptr<EVP_PKEY>;

// An RSA public key from the base64url `n` and `e` of a JWK. A JWK of another `kty` makes a
// key that verifies nothing (null), so the refusal comes from verify_rs256.
Result<Key> key_from_jwk(const Jwk& jwk);

Status verify_rs256(const Key& key, std::string_view signing_input, std::string_view signature);

}  // namespace quill::auth0::jwt

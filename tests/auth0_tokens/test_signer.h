#pragma once
// Mints RS256 ID tokens with a fresh RSA key, and publishes that key as a JWK.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;

namespace quill::auth0::test {

class TestSigner {
 public:
  explicit TestSigner(std::string kid);
  const std::string& kid() const { return kid_; }
  nlohmann::json jwk() const;  // kty, kid, use, alg, n, e
  // Compact token of the given header and payload, signed with this key.
  std::string sign(const nlohmann::json& header, const nlohmann::json& payload) const;
  std::string mint(const nlohmann::json& payload) const;  // header {alg RS256, typ JWT, kid}

 private:
  std::string kid_;
  std::shared_ptr<EVP_PKEY> key_;
};

std::string b64url(std::string_view bytes);
// {"keys":[...]} of the given signers.
std::string jwks_of(std::initializer_list<const TestSigner*> signers);

}  // namespace quill::auth0::test

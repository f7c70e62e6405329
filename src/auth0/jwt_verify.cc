/*
 * Decides whether an ID token may be believed and returns its claims. verify_id_token makes the
 * cheap refusals first (size, header, algorithm, kid), then gets the key set, possibly over the
 * network, and builds the key. verify_jwt applies the general rules and check_claims the stricter
 * ones, such as a single audience and the nonce. The first failure ends the run, so claims reach
 * the caller only after both have passed.
 */
#include "auth0/jwt_verify.h"

#include <limits>

#include "auth0/jwks_cache.h"
#include "auth0/jwt_rs256.h"
#include "auth0/texts_tokens.h"
#include "util/base/text.h"
#include "util/json/read.h"

namespace quill::auth0 {
namespace {

using token_texts::fill;

// The payload as read; `aud` is checked for its two shapes after reading.
struct ClaimsWire {
  std::string iss;
  std::string sub;
  nlohmann::json aud;
  std::uint64_t exp = 0;
  std::uint64_t iat = 0;
  std::optional<std::uint64_t> nbf;
  std::optional<std::string> nonce;
  std::optional<std::string> azp;
  std::optional<std::string> email;
  std::optional<std::string> nickname;
  std::optional<std::string> username;
  std::optional<std::string> picture;
  // Takes the payload members not listed in json_record; record_auth0_session looks up the
  // entitlement claim among them.
  json::OtherMembers others;

  static constexpr auto json_record() {
    using namespace quill::json;
    using W = ClaimsWire;
    return record("IdTokenClaims", field("iss", &W::iss), field("sub", &W::sub),
                  field("aud", &W::aud), field("exp", &W::exp), field("iat", &W::iat),
                  field("nbf", &W::nbf), field("nonce", &W::nonce), field("azp", &W::azp),
                  field("email", &W::email), field("nickname", &W::nickname),
                  field("username", &W::username), field("picture", &W::picture))
        .collect_others(&W::others);
  }
};

// An empty array is accepted here and gives an empty list, which then fails the audience test in
// verify_jwt.
Result<IdTokenAudience> read_audience(const nlohmann::json& aud) {
  if (aud.is_string()) return IdTokenAudience{aud.get<std::string>()};
  if (aud.is_array()) {
    std::vector<std::string> list;
    for (const auto& v : aud) {
      if (!v.is_string()) return err(std::string("`aud` must be a text or a list of texts"));
      list.push_back(v.get<std::string>());
    }
    return IdTokenAudience{std::move(list)};
  }
  return err(std::string("`aud` must be a text or a list of texts"));
}

// Adds without wrapping: a sum past the 64-bit range stays at the maximum. With `exp` at the
// maximum, a plain `exp + 60` would wrap to 59 and the token would look long expired.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// What a general JWT verifier does with our settings: RS256 signature, payload types, the
// required claims, issuer, audience, expiry and not-before with the leeway.
Result<IdTokenClaims> verify_jwt(const jwt::CompactToken& token, const jwt::Key& key,
                                 const Auth0Endpoints& endpoints) {
  // The signature comes first, so no payload is parsed before it is known to be signed with this
  // key.
  if (Status st = jwt::verify_rs256(key, token.signing_input, token.signature); !st)
    return err(st.error());
  auto wire = json::read<ClaimsWire>(token.payload);
  if (!wire) return err(wire.error());
  auto aud = read_audience(wire->aud);
  if (!aud) return err(aud.error());
  IdTokenClaims c{wire->iss,   wire->sub,      std::move(*aud), wire->exp,      wire->iat,
                  wire->nbf,   wire->nonce,    wire->azp,       wire->email,    wire->nickname,
                  wire->username, wire->picture, std::move(wire->others)};
  if (c.iss != endpoints.issuer) return err(std::string("the issuer is not the expected one"));
  bool audience_ok = false;
  // One match among several is enough here; check_claims later demands that the client be the sole
  // audience.
  for (const auto& a : audience_list(c.aud)) audience_ok = audience_ok || a == endpoints.client_id;
  if (!audience_ok) return err(std::string("the audience is not the expected one"));
  std::uint64_t now = unix_time_now();
  // The leeway is inclusive: a token with `exp` 1000 passes at 1060 and fails at 1061.
  if (plus(c.exp, kClockLeewaySeconds) < now) return err(std::string("the token has expired"));
  if (c.nbf && *c.nbf > plus(now, kClockLeewaySeconds))
    return err(std::string("the token is not valid yet"));
  return c;
}

// Repeats the issuer and time tests with texts of their own and a new clock reading, and adds the
// subject, `azp`, `iat` and nonce. Only a token that passed verify_jwt should come here, since the
// signature is not looked at.
Status check_claims(const IdTokenClaims& c, const Auth0Endpoints& endpoints,
                    const std::optional<std::string>& expected_nonce) {
  auto fail = [](std::string_view text) { return Status(err(std::string(text))); };
  if (c.iss != endpoints.issuer) return fail(token_texts::kIssuerMismatch);
  if (Status st = check_id_token_subject(c.sub); !st) return st;
  auto aud = audience_list(c.aud);
  if (aud.size() != 1 || aud[0] != endpoints.client_id) return fail(token_texts::kAudienceMismatch);
  // `azp` may be absent, but a present one must name this client.
  if (c.azp && *c.azp != endpoints.client_id) return fail(token_texts::kAzpMismatch);
  std::uint64_t now = unix_time_now();
  std::uint64_t later = plus(now, kClockLeewaySeconds);
  // With now at 1000, an `iat` up to 1060 is accepted, which tolerates a provider clock slightly
  // ahead of ours.
  if (c.iat > later) return fail(token_texts::kIssuedInFuture);
  if (plus(c.exp, kClockLeewaySeconds) < now) return fail(token_texts::kExpired);
  if (c.nbf && *c.nbf > later) return fail(token_texts::kNotYetValid);
  // When a nonce is expected, a token without one fails just like one with another value;
  // otherwise a token from a different sign-in could be passed off as this one's.
  if (expected_nonce && (!c.nonce || *c.nonce != *expected_nonce))
    return fail(token_texts::kNonceMismatch);
  return {};
}

}  // namespace

std::vector<std::string> audience_list(const IdTokenAudience& aud) {
  if (const auto* one = std::get_if<std::string>(&aud)) return {*one};
  return std::get<std::vector<std::string>>(aud);
}

Status check_id_token_subject(const std::string& subject) {
  // Trimming can only shorten the text, so equal sizes mean there was nothing to trim at either
  // end.
  if (subject.empty() || trim_white_space(subject).size() != subject.size())
    return err(std::string(token_texts::kSubjectNotTrimmed));
  // The limit counts bytes, not characters.
  if (subject.size() > 255) return err(std::string(token_texts::kSubjectTooLong));
  for (std::size_t i = 0; i < subject.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(subject[i]);
    // UTF-8 writes U+0080 to U+009F as C2 followed by 80 to 9F, so two bytes must be looked at: C2
    // 85 is refused, while C2 A9 passes.
    bool c1 = c == 0xC2 && i + 1 < subject.size() &&
              static_cast<unsigned char>(subject[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(subject[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) return err(std::string(token_texts::kSubjectControl));
  }
  return {};
}

Result<IdTokenClaims> verify_id_token(const Auth0Endpoints& endpoints, const std::string& id_token,
                                      const std::optional<std::string>& expected_nonce) {
  if (id_token.size() > kIdTokenMaxBytes) return err(std::string(token_texts::kIdTokenTooLarge));
  auto token = jwt::decode_compact(id_token);
  if (!token) return err(fill(token_texts::kIdTokenHeader, {token.error()}));
  // Fixing the algorithm here keeps the token's own header from choosing how it is checked.
  if (token->header.alg != "RS256") return err(std::string(token_texts::kIdTokenAlg));
  if (!token->header.kid || token->header.kid->empty())
    return err(std::string(token_texts::kIdTokenNoKid));
  const std::string& kid = *token->header.kid;

  auto client = auth0_http_client();
  if (!client) return err(client.error());
  auto set = signing_key_set(*client, endpoints.jwks_url, kid);
  if (!set) return err(set.error());
  // The pointer leads into `set`, which must stay alive and unchanged until the key is built. It
  // can be null even after a new download, as signing_key_set does not promise the kid.
  const Jwk* jwk = set->find(kid);
  if (!jwk) return err(std::string(token_texts::kKeyNotFound));
  auto key = jwt::key_from_jwk(*jwk);
  if (!key) return err(fill(token_texts::kKeyInvalid, {key.error()}));

  auto claims = verify_jwt(*token, *key, endpoints);
  if (!claims) return err(fill(token_texts::kIdTokenInvalid, {claims.error()}));
  if (Status st = check_claims(*claims, endpoints, expected_nonce); !st) return err(st.error());
  return std::move(claims).value();
}

}  // namespace quill::auth0

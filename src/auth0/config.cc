/*
 * Turns the Auth0 settings sent by the page into one checked, canonical form and compares that
 * with the product's compiled-in settings. auth0_session_key vets the game id and yields the key;
 * resolve_for_key then runs resolve_auth0_config, which trims, fills in defaults, drops duplicates
 * and builds the endpoint URLs, and after it check_auth0_config_matches. That order matters
 * because the comparison is exact and so needs normalised values. The first failure ends the run
 * with its error text.
 */
#include "auth0/config.h"

#include <algorithm>

#include "auth0/texts.h"
#include "security/config.h"
#include "util/base/text.h"
#include "util/json/read.h"
#include "util/json/write.h"

namespace quill::auth0 {
namespace {

constexpr std::size_t kMaxGameIdBytes = 128;
constexpr std::size_t kMaxClientIdBytes = 256;
constexpr std::size_t kMaxCallbackUrls = 16;

const std::vector<std::string>& default_scopes() {
  static const std::vector<std::string> v = {"openid", "profile", "email", "offline_access"};
  return v;
}

// Used when the settings list no callbacks. They go through the same checks as given ones.
const std::vector<std::string>& default_callbacks() {
  static const std::vector<std::string> v = {"http://127.0.0.1:42819/oauth2/callback",
                                             "http://127.0.0.1:42820/oauth2/callback",
                                             "http://127.0.0.1:42821/oauth2/callback"};
  return v;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Result<std::string> resolve_domain(std::string_view raw) {
  std::string text = trimmed(raw);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto u = url::Url::parse(text);
  if (!u) return err(std::string(texts::kDomainNotUrl));
  const auto& segs = u->path_segments();
  bool bare_path = !u->has_opaque_path() && (segs.empty() || (segs.size() == 1 && segs[0].empty()));
  if (u->scheme() != "https" || !u->has_host() || u->hostname().empty() ||
      !u->username().empty() || !u->password().empty() || u->port_number() || !bare_path ||
      u->query() || u->fragment())
    return err(std::string(texts::kDomainShape));
  return ascii_lower(u->hostname());
}

// Splits each entry at ASCII white space and keeps the first copy of each piece, in order:
// {"openid profile", "email openid"} gives openid, profile, email. Defaults stand in only for an
// empty list; a list of blank entries yields no scopes, which resolve_auth0_config refuses.
std::vector<std::string> normalise_scopes(const std::vector<std::string>& given) {
  const auto& src = given.empty() ? default_scopes() : given;
  std::vector<std::string> out;
  for (const auto& entry : src) {
    std::size_t i = 0;
    while (i < entry.size()) {
      while (i < entry.size() && is_ascii_space(entry[i])) ++i;
      std::size_t j = i;
      while (j < entry.size() && !is_ascii_space(entry[j])) ++j;
      if (j > i) {
        std::string piece = entry.substr(i, j - i);
        if (std::find(out.begin(), out.end(), piece) == out.end()) out.push_back(std::move(piece));
      }
      i = j;
    }
  }
  return out;
}

}  // namespace

Result<Auth0Config> deserialize_auth0_config(const nlohmann::json& value) {
  return json::read_value<Auth0Config>(value);
}

Result<Auth0Config> deserialize_auth0_config_text(std::string_view text) {
  return json::read<Auth0Config>(text);
}

std::any read_auth0_config_arg(const nlohmann::json& value, std::string& reason) {
  auto r = deserialize_auth0_config(value);
  if (!r) {
    reason = r.error();
    return {};
  }
  return std::move(r).value();
}

std::string write_auth0_config(const Auth0Config& config) { return json::write(config); }

// A malformed id and a well-formed one that is not a product get different errors. The result is
// the same constant for every accepted id, so the products share one session.
Result<std::string> auth0_session_key(std::string_view game_id) {
  bool shaped = !game_id.empty() && game_id.size() <= kMaxGameIdBytes &&
                std::all_of(game_id.begin(), game_id.end(), [](char c) {
                  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
                });
  if (!shaped) return err(std::string(texts::kInvalidGameId));
  if (!security::is_product_id(game_id)) return err(std::string(texts::kNotAvailable));
  return std::string(security::kProdId);
}

bool is_valid_callback_url(const url::Url& u) {
  return u.scheme() == "http" && u.has_host() && u.hostname() == "127.0.0.1" &&
         u.port_number() && *u.port_number() != 0 && u.username().empty() &&
         u.password().empty() && !u.has_opaque_path() && u.pathname() == "/oauth2/callback" &&
         !u.query() && !u.fragment();
}

Result<ResolvedAuth0Config> resolve_auth0_config(Auth0Config config) {
  ResolvedAuth0Config out;

  std::string client_id = trimmed(config.client_id);
  // Length is counted after trimming and in bytes: 256 passes, 257 does not.
  if (client_id.empty() || client_id.size() > kMaxClientIdBytes)
    return err(std::string(texts::kClientIdInvalid));
  config.client_id = std::move(client_id);

  auto host = resolve_domain(config.domain);
  if (!host) return err(host.error());
  config.domain = *host;

  if (config.entitlement_claim) {
    std::string claim = trimmed(*config.entitlement_claim);
    // A blank claim counts as unset, which check_auth0_config_matches later refuses.
    if (claim.empty()) {
      config.entitlement_claim.reset();
    } else {
      config.entitlement_claim = std::move(claim);
    }
  }

  config.scopes = normalise_scopes(config.scopes);
  if (std::find(config.scopes.begin(), config.scopes.end(), "openid") == config.scopes.end())
    return err(std::string(texts::kScopesNoOpenid));

  // This may refer to config.callback_urls itself, so that field is replaced only after the loop.
  // The limit counts entries before duplicates go: 17 copies of one URL are too many.
  const auto& given = config.callback_urls.empty() ? default_callbacks() : config.callback_urls;
  if (given.size() > kMaxCallbackUrls) return err(std::string(texts::kTooManyCallbacks));
  std::vector<std::string> callbacks;
  for (const auto& entry : given) {
    auto u = url::Url::parse(trim_white_space(entry));
    if (!u) return err(texts::callback_unparsable(entry));
    std::string href = u->href();
    if (!is_valid_callback_url(*u)) return err(texts::callback_shape(href));
    // Comparing the parsed form catches entries that differ only in ways the parser evens out.
    // Skipping both pushes keeps the text list and the URL list in step, index by index.
    if (std::find(callbacks.begin(), callbacks.end(), href) != callbacks.end()) continue;
    callbacks.push_back(href);
    out.callback_urls.push_back(std::move(*u));
  }
  config.callback_urls = std::move(callbacks);

  auto issuer = url::Url::parse("https://" + config.domain + "/");
  if (!issuer) return err(std::string(texts::kDomainNotUrl));
  out.issuer_url = *issuer;
  // The issuer ends in a slash, so these relative paths resolve directly under the host.
  out.authorize_url = *url::Url::parse("authorize", &*issuer);
  out.token_url = *url::Url::parse("oauth/token", &*issuer);
  out.signing_key_url = *url::Url::parse(".well-known/jwks.json", &*issuer);
  // Moved last, since the steps above still read config.domain.
  out.config = std::move(config);
  return out;
}

// List order counts too: the same scopes in another order are a mismatch.
Status check_auth0_config_matches(std::string_view product_id, const ResolvedAuth0Config& resolved) {
  auto product = security::find_security_product(product_id);
  if (!product) return err(product.error());
  const security::SecurityProduct& p = **product;
  const Auth0Config& c = resolved.config;
  bool same = c.domain == p.domain && c.client_id == p.client_id && c.scopes == p.scopes &&
              c.entitlement_claim && *c.entitlement_claim == p.entitlement_claim &&
              c.callback_urls == p.callback_urls;
  if (!same) return err(std::string(texts::kConfigMismatch));
  return {};
}

Result<ResolvedAuth0Config> resolve_for_key(const std::string& key, Auth0Config config) {
  auto resolved = resolve_auth0_config(std::move(config));
  if (!resolved) return resolved;
  if (Status st = check_auth0_config_matches(key, *resolved); !st) return err(st.error());
  return resolved;
}

Auth0Endpoints endpoints_of(const ResolvedAuth0Config& resolved) {
  return Auth0Endpoints{resolved.config.client_id, resolved.issuer(), resolved.token_url.href(),
                        resolved.signing_key_url.href()};
}

}  // namespace quill::auth0

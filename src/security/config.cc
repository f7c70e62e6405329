/*
 * Turns manifest text into vetted product records and serves them by id. load_from parses the text
 * and passes each known game through check_product; the first failure rejects the whole set. A
 * ProductTable runs its loader on first need and keeps the outcome, good or bad, and find hands
 * out pointers into it. Lookups go through current_table, which prefers an installed override to
 * the built-in table; ScopedSecurityConfig swaps that override in and out.
 */
#include "security/config.h"

#include <algorithm>
#include <utility>

#include "manifest/records/company_manifest.h"
#include "security/builtin_manifest.h"
#include "security/product_table.h"
#include "security/testing.h"
#include "security/texts.h"

namespace quill::security {
namespace {

// Inserted text is not scanned again. from must not be empty, or the search would match at the
// same place forever.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;
       start = at + from.size()) {
    out.append(text.substr(start, at - start)).append(to);
  }
  out.append(text.substr(start));
  return out;
}

// Counts matches that don't overlap; needle must not be empty, for the same reason as in
// replace_all.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// A port is allowed, but a path such as /v1 is refused.
bool is_https_origin(const url::Url& u) {
  return u.scheme() == "https" && u.has_host() && u.username().empty() && u.password().empty() &&
         u.pathname() == "/" && !u.query() && !u.fragment();
}

// Expects the URL with its language already set to "en": for quillmere-dev the path must be
// exactly /launcher/manifest/quillmere-dev_en.json. Comparing port_or_default makes a spelled-out
// default port equal to an omitted one.
bool on_launcher_endpoint(const url::Url& manifest, const url::Url& api, std::string_view id) {
  const std::string path = "/launcher/manifest/" + std::string(id) + "_en.json";
  return manifest.scheme() == api.scheme() && manifest.hostname() == api.hostname() &&
         manifest.port_or_default() == api.port_or_default() && manifest.pathname() == path &&
         !manifest.query() && !manifest.fragment() && manifest.username().empty() &&
         manifest.password().empty();
}

// ASCII letters, digits and hyphens only: "en-US" passes, "en_US" fails. An empty list or an empty
// code fails too.
bool valid_languages(const std::vector<std::string>& languages) {
  if (languages.empty()) return false;
  return std::all_of(languages.begin(), languages.end(), [](const std::string& lang) {
    return !lang.empty() && std::all_of(lang.begin(), lang.end(), [](unsigned char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-';
    });
  });
}

Result<SecurityProduct> check_product(const manifest::GameConfig& game,
                                      const manifest::Auth0Defaults& shared) {
  auto api = url::Url::parse(game.api_uri);
  if (!api) return err(std::string(texts::kApiUriInvalid));
  if (!is_https_origin(*api)) return err(std::string(texts::kApiUriNotOrigin));

  // The placeholder is filled in for the check only; the record keeps the URL as written.
  auto manifest = url::Url::parse(replace_all(game.manifest_url, "{lang}", "en"));
  if (!manifest) return err(texts::manifest_url_invalid(game.game_id));
  // The count is taken on the raw text, because a URL with a literal "en" and no placeholder would
  // pass the endpoint check yet could not serve another language.
  if (!on_launcher_endpoint(*manifest, *api, game.game_id) ||
      count_of(game.manifest_url, "{lang}") != 1) {
    return err(texts::manifest_url_outside(game.game_id));
  }
  if (!valid_languages(game.supported_languages)) {
    return err(texts::invalid_languages(game.game_id));
  }
  // Dereferencing is sound only because load_from has already skipped games that are not products;
  // for other ids the optional is empty.
  const std::string_view wanted = *required_entitlement(game.game_id);
  if (game.auth.required_entitlement != wanted) {
    return err(texts::must_require(game.game_id, wanted));
  }
  // An override that is present wins even when it is empty; the shared value is used only when the
  // game gives none.
  return SecurityProduct{
      .game_id = game.game_id,
      .api_uri = std::move(*api),
      .manifest_url = game.manifest_url,
      .supported_languages = game.supported_languages,
      .domain = shared.domain,
      .client_id = game.auth.client_id.value_or(shared.client_id),
      .scopes = game.auth.scopes.value_or(shared.scopes),
      .entitlement_claim = shared.entitlement_claim,
      .callback_urls = shared.callback_urls,
  };
}

Result<std::vector<SecurityProduct>> load_from(std::string_view text) {
  auto doc = manifest::deserialize_company_manifest(text);
  if (!doc) return err(std::string(texts::kConfigInvalid) + doc.error());
  if (doc->client_id != "quillmere" || doc->auth.provider != "auth0") {
    return err(std::string(texts::kWrongClientOrProvider));
  }
  std::vector<SecurityProduct> products;
  for (const auto& game : doc->games) {
    if (!is_product_id(game.game_id)) continue;  // other games are not vetted here
    auto product = check_product(game, doc->auth.auth0);
    if (!product) return err(product.error());
    products.push_back(std::move(*product));
  }
  // Size and membership together rule out duplicates: prod, prod, dev has the right size but lacks
  // internal, and all three plus a repeat has the wrong size.
  const bool all_three =
      products.size() == kProductIds.size() &&
      std::all_of(kProductIds.begin(), kProductIds.end(), [&](std::string_view id) {
        return std::any_of(products.begin(), products.end(),
                           [&](const SecurityProduct& p) { return p.game_id == id; });
      });
  if (!all_three) return err(std::string(texts::kProductSet));
  return products;
}

// Not owned; null means the built-in table is in use.
std::atomic<const ProductTable*> g_override{nullptr};

}  // namespace

bool is_product_id(std::string_view game_id) {
  return std::find(kProductIds.begin(), kProductIds.end(), game_id) != kProductIds.end();
}

std::optional<std::string_view> required_entitlement(std::string_view game_id) {
  if (game_id == kProdId) return "grantAccess";
  if (game_id == kDevId || game_id == kInternalId) return "dev_access";
  return std::nullopt;
}

Result<std::vector<SecurityProduct>> load_security_config() {
  return load_from(BUILTIN_COMPANY_MANIFEST);
}

// Concurrent first callers wait for one load. The flag is set after the outcome is stored, so a
// reader that acquires it as true also sees the outcome.
const Result<std::vector<SecurityProduct>>& ProductTable::outcome() const {
  std::call_once(once_, [this] {
    outcome_.emplace(loader_());
    loaded_.store(true, std::memory_order_release);
  });
  return *outcome_;
}

// The pointer refers to an element of this table's stored vector, so it lives only as long as the
// table.
Result<const SecurityProduct*> ProductTable::find(std::string_view game_id) const {
  if (!is_product_id(game_id)) return err(std::string(texts::kInvalidProduct));
  const auto& table = outcome();
  if (!table) return err(table.error());
  for (const auto& p : *table) {
    if (p.game_id == game_id) return &p;
  }
  // load_from never succeeds without all three ids, so only a table with another loader can get
  // here.
  return err(std::string(texts::kProductMissing));
}

const ProductTable& current_table() {
  if (const ProductTable* t = g_override.load(std::memory_order_acquire)) return *t;
  // Never destroyed: records handed out stay valid for detached threads at exit.
  static const ProductTable* builtin = new ProductTable(load_security_config);
  return *builtin;
}

// Returns the table that was installed before, or null, so that the caller can put it back; the
// release half publishes the new table to the acquire load in current_table.
const ProductTable* install_table(const ProductTable* table) {
  return g_override.exchange(table, std::memory_order_acq_rel);
}

Result<const SecurityProduct*> find_security_product(std::string_view game_id) {
  return current_table().find(game_id);
}

namespace testing {

Result<std::vector<SecurityProduct>> load_security_config_from(std::string_view text) {
  return load_from(text);
}

// The loader shares the counter through its own copy of loads_, so loads_ has to be initialised
// before table_, and table_ before previous_. Nothing is parsed here: loads() stays 0 until the
// first lookup of a product id.
ScopedSecurityConfig::ScopedSecurityConfig(std::string text)
    : loads_(std::make_shared<int>(0)),
      table_(std::make_unique<ProductTable>([text = std::move(text), loads = loads_] {
        ++*loads;
        return load_from(text);
      })),
      previous_(install_table(table_.get())) {}

// Nested scopes must end in reverse order, or an ended scope's table would be installed again.
// Records found through this table die with it.
ScopedSecurityConfig::~ScopedSecurityConfig() { install_table(previous_); }

int ScopedSecurityConfig::loads() const { return *loads_; }
bool ScopedSecurityConfig::loaded() const { return table_->loaded(); }

}  // namespace testing
}  // namespace quill::security

#pragma once
// The product table: which products exist, what each needs and which URLs it trusts. Parsed
// once from the compiled-in manifest on first need; a failed load stays for the process.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/base/result.h"
#include "util/url/url.h"

namespace quill::security {

inline constexpr std::string_view kProdId = "quillmere-prod";
inline constexpr std::string_view kDevId = "quillmere-dev";
inline constexpr std::string_view kInternalId = "quillmere-internal";
inline constexpr std::array<std::string_view, 3> kProductIds = {kProdId, kDevId, kInternalId};

// Byte for byte; no case folding.
bool is_product_id(std::string_view game_id);

// "grantAccess" for production, "dev_access" for the other two, nothing for other games.
std::optional<std::string_view> required_entitlement(std::string_view game_id);

struct SecurityProduct {
  std::string game_id;
  url::Url api_uri;          // an HTTPS origin; href() is the origin followed by "/"
  std::string manifest_url;  // as written, still holding "{lang}"
  std::vector<std::string> supported_languages;
  std::string domain;
  std::string client_id;  // the game's override, else the shared one
  std::vector<std::string> scopes;  // likewise
  std::string entitlement_claim;
  std::vector<std::string> callback_urls;
};

// Parses and validates BUILTIN_COMPANY_MANIFEST: the three products in document order.
Result<std::vector<SecurityProduct>> load_security_config();

// The product's record, valid until the process ends. An id that is not a product fails
// without loading anything.
Result<const SecurityProduct*> find_security_product(std::string_view game_id);

}  // namespace quill::security

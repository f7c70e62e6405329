#pragma once
// Which URLs a product may use: manifest fetches, downloads and their redirects, the token-bearing
// download endpoint and the card-data re-ingest endpoint. Pure functions of their arguments and
// the product table; they log nothing. "Equal" URLs compare their normalised href texts.
#include <string_view>

#include "util/base/result.h"
#include "util/url/url.h"

namespace quill::security {

// Any game: http(s), a host, no user name or password, no fragment.
Result<url::Url> check_artifact_url(std::string_view url);

// The product's manifest URL for `language`, provided the page's template is the configured one.
Result<url::Url> check_manifest_url(std::string_view game_id, std::string_view configured_template,
                                    std::string_view language);

// True only for one of the product's configured manifest URLs.
bool check_api_url(std::string_view game_id, const url::Url& url);

// The requested text must be the selected build's URL, byte for byte, before any parsing.
Result<url::Url> check_download_url(std::string_view game_id, std::string_view requested,
                                    std::string_view selected_build_url);

// The re-ingest endpoint on the product's own origin; `api_uri` must be that origin.
Result<url::Url> card_data_reingest_endpoint(std::string_view game_id, std::string_view api_uri);

// Whether `url` is the product's download endpoint for this platform and version, and so may
// carry the player's ID token.
bool is_trusted_download_endpoint(std::string_view game_id, std::string_view platform,
                                  std::string_view version, const url::Url& url);

}  // namespace quill::security

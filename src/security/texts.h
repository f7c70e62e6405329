#pragma once
// Error texts of the product table and the URL policies. Callers usually replace them with
// their own user sentences, but the load errors reach the page as they stand.
#include <string>
#include <string_view>

namespace quill::security::texts {

// Loading the compiled-in manifest; {} is filled in as noted.
inline constexpr std::string_view kConfigInvalid =
    "Bundled Quillmere security config is invalid: ";  // + reader message and position
inline constexpr std::string_view kWrongClientOrProvider =
    "Bundled Quillmere security config has the wrong client or provider";
inline constexpr std::string_view kApiUriInvalid = "Bundled Quillmere apiUri is not a valid URL";
inline constexpr std::string_view kApiUriNotOrigin =
    "Bundled Quillmere apiUri must be an HTTPS origin";
std::string manifest_url_invalid(std::string_view game_id);
std::string manifest_url_outside(std::string_view game_id);
std::string invalid_languages(std::string_view game_id);
std::string must_require(std::string_view game_id, std::string_view entitlement);
inline constexpr std::string_view kProductSet =
    "Bundled Quillmere security config must define exactly prod, dev, and internal";

// Product lookup.
inline constexpr std::string_view kInvalidProduct = "Invalid Quillmere product";
inline constexpr std::string_view kProductMissing =
    "Quillmere product is missing from native security config";

// URL policies.
inline constexpr std::string_view kArtifactInvalid = "Game artifact URL is invalid";
inline constexpr std::string_view kArtifactForm =
    "Game artifact URL must be an HTTP(S) URL without credentials";
inline constexpr std::string_view kManifestMismatch =
    "Quillmere manifest URL did not match native configuration";
inline constexpr std::string_view kUnsupportedLanguage = "Unsupported Quillmere manifest language";
inline constexpr std::string_view kNativeManifestInvalid = "Native Quillmere manifest URL is invalid";
inline constexpr std::string_view kNativeManifestPolicy =
    "Native Quillmere manifest URL failed its security policy";
inline constexpr std::string_view kDownloadMismatch =
    "Download URL did not match the selected Quillmere build";
inline constexpr std::string_view kApiMismatch =
    "Quillmere API URL did not match native configuration";
inline constexpr std::string_view kEndpointFailed =
    "Failed to construct native Quillmere API endpoint";

}  // namespace quill::security::texts

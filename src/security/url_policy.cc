/*
 * Decides whether a URL belongs to a product, by building the URLs the product table permits and
 * comparing them with the one given. Each check but check_artifact_url first looks the product up,
 * so an unknown game fails before its URL is looked at. check_manifest_url passes its result
 * through check_api_url, and check_download_url hands over to check_artifact_url once the texts
 * match.
 */
#include "security/url_policy.h"

#include <algorithm>
#include <string>

#include "security/config.h"
#include "security/texts.h"

namespace quill::security {
namespace {

// Replaces each "{lang}"; the 6 is the placeholder's length. With "en", "a/{lang}/b" matches at 2,
// adds "a/" and "en", goes on from 8 and ends as "a/en/b". A template without the placeholder
// comes back unchanged.
std::string with_language(std::string_view tmpl, std::string_view language) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = tmpl.find("{lang}", start)) != std::string_view::npos; start = at + 6) {
    out.append(tmpl.substr(start, at - start)).append(language);
  }
  out.append(tmpl.substr(start));
  return out;
}

Error fail(std::string_view text) { return err(std::string(text)); }

}  // namespace

Result<url::Url> check_artifact_url(std::string_view text) {
  auto u = url::Url::parse(text);
  if (!u) return fail(texts::kArtifactInvalid);
  const bool web = u->scheme() == "http" || u->scheme() == "https";
  if (!web || !u->has_host() || u->hostname().empty() || !u->username().empty() ||
      !u->password().empty() || u->fragment()) {
    return fail(texts::kArtifactForm);
  }
  return std::move(*u);
}

Result<url::Url> check_manifest_url(std::string_view game_id, std::string_view configured_template,
                                    std::string_view language) {
  auto product = find_security_product(game_id);
  if (!product) return err(product.error());
  const SecurityProduct& p = **product;
  // Compared as text, not as href: a template that differs only in spelling is refused too.
  if (configured_template != p.manifest_url) return fail(texts::kManifestMismatch);
  const auto& langs = p.supported_languages;
  if (std::find(langs.begin(), langs.end(), language) == langs.end()) {
    return fail(texts::kUnsupportedLanguage);
  }
  auto u = url::Url::parse(with_language(p.manifest_url, language));
  if (!u) return fail(texts::kNativeManifestInvalid);
  if (!check_api_url(game_id, *u)) return fail(texts::kNativeManifestPolicy);
  return std::move(*u);
}

bool check_api_url(std::string_view game_id, const url::Url& url) {
  auto product = find_security_product(game_id);
  if (!product) return false;
  const std::string want = url.href();
  for (const auto& lang : (*product)->supported_languages) {
    auto candidate = url::Url::parse(with_language((*product)->manifest_url, lang));
    // A candidate that does not parse is skipped, and an empty language list matches nothing.
    if (candidate && candidate->href() == want) return true;
  }
  return false;
}

Result<url::Url> check_download_url(std::string_view game_id, std::string_view requested,
                                    std::string_view selected_build_url) {
  // The product itself is not used further; the lookup only turns away unknown games.
  auto product = find_security_product(game_id);
  if (!product) return err(product.error());
  if (requested != selected_build_url) return fail(texts::kDownloadMismatch);
  return check_artifact_url(requested);
}

Result<url::Url> card_data_reingest_endpoint(std::string_view game_id, std::string_view api_uri) {
  auto product = find_security_product(game_id);
  if (!product) return err(product.error());
  const url::Url& origin = (*product)->api_uri;
  auto given = url::Url::parse(api_uri);
  if (!given || given->href() != origin.href()) return fail(texts::kApiMismatch);
  auto endpoint = url::Url::parse("admin/quillmere/card-data/reingest", &origin);
  if (!endpoint) return fail(texts::kEndpointFailed);
  return std::move(*endpoint);
}

bool is_trusted_download_endpoint(std::string_view game_id, std::string_view platform,
                                  std::string_view version, const url::Url& url) {
  auto product = find_security_product(game_id);
  if (!product) return false;
  // A copy, so that adding segments leaves the table's own URL alone.
  url::Url candidate = (*product)->api_uri;
  candidate.pop_empty_path_segment();
  // Each value is one segment; "." or ".." cannot be one, so such a request is never trusted.
  for (std::string_view segment : {std::string_view("launcher"), std::string_view("download"),
                                   game_id, platform, version}) {
    if (!candidate.append_path_segment(segment)) return false;
  }
  // Two forms match: for prod, linux and 1.2 the path /launcher/download/prod/linux/1.2, or the
  // same followed by /prod-linux.zip. An added query or fragment makes the href differ, so neither
  // form matches.
  const std::string want = url.href();
  if (candidate.href() == want) return true;
  if (!candidate.append_path_segment(std::string(game_id) + "-" + std::string(platform) + ".zip")) {
    return false;
  }
  return candidate.href() == want;
}

}  // namespace quill::security

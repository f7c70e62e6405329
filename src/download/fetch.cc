/*
 * Requests an archive and follows redirects in a loop, one request per hop, until a response
 * outside 300 to 399 reaches the caller's handlers. Each pass decides afresh whether the token is
 * attached, and next_hop() must accept a target before it is requested. Failures before a final
 * response head become errors; later ones become outcomes that carry the status.
 */
#include "download/fetch.h"

#include <algorithm>

#include "download/texts.h"
#include "security/url_policy.h"
#include "util/url/url.h"

namespace quill::download {
namespace {

bool is_clean_location(std::string_view v) {
  // Admits tab and printable ASCII, so line breaks, other control characters and raw non-ASCII
  // bytes are refused before parsing.
  return std::all_of(v.begin(), v.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

bool is_http(const url::Url& u) { return u.scheme() == "http" || u.scheme() == "https"; }

// The next hop named by a redirect, or why there is none.
Result<url::Url> next_hop(const ArtifactRequest& req, const url::Url& current,
                          const std::optional<std::string>& location) {
  // This also catches a status such as 304, which counts as a redirect here but normally names no
  // target.
  if (!location) return err(std::string(texts::kNoLocation));
  if (!is_clean_location(*location)) return err(std::string(texts::kBadLocation));
  // A relative target is resolved against the hop that sent it, not against the first URL.
  auto resolved = url::Url::parse(*location, &current);
  if (!resolved) return err(std::string(texts::kBadRedirectUrl));
  if (req.product) {
    auto checked = security::check_artifact_url(resolved->href());
    if (!checked) return err(checked.error());
    return *checked;
  }
  if (!is_http(*resolved)) return err(std::string(texts::kRedirectScheme));
  return *resolved;
}

}  // namespace

Result<ArtifactOutcome> fetch_artifact(const ArtifactRequest& req, const http::HeadHandler& on_head,
                                       const http::ChunkHandler& on_chunk) {
  auto first = url::Url::parse(req.url);
  if (!first) return err(std::string(texts::kBadUrl));
  // Checked before the loop, so a product without a token sends no request at all.
  if (req.product && !req.token) return err(std::string(texts::kNoToken));
  const std::string origin = first->origin();
  url::Url current = *first;

  for (int redirects = 0;; ++redirects) {
    http::Request r;
    r.url = current.href();
    r.redirects = http::RedirectPolicy::none();
    r.head_timeout = req.wait;
    r.read_timeout = req.wait;
    bool trusted = req.product ? security::is_trusted_download_endpoint(
                                     req.game_id, req.platform, req.version, current)
                               : current.origin() == origin;
    // The request is new on each pass, so a token sent to one hop does not carry over to the next.
    if (trusted && req.token) r.bearer(*req.token);

    int status = 0;
    bool redirect = false, final_head = false;
    std::optional<std::string> location;
    auto head = [&](int st, const http::Headers& headers, std::optional<std::uint64_t> length) {
      status = st;
      if (st >= 300 && st <= 399) {
        redirect = true;
        location = headers.get("Location");
        return false;  // a redirect's body is never read
      }
      final_head = true;
      return on_head(st, headers, length);
    };
    auto sent = http::send_streaming(r, head, on_chunk);

    // Looked at before the result of the send, because the head handler stopped that transfer
    // itself and its failure means nothing here.
    if (redirect) {
      // Ten redirects are followed, so up to eleven requests go out; a redirect in answer to the
      // eleventh is the error.
      if (redirects == kMaxRedirects) return err(std::string(texts::kRedirectLimit));
      auto next = next_hop(req, current, location);
      if (!next) return err(next.error());
      current = std::move(*next);
      continue;
    }
    if (!final_head) return err(req.product ? std::string(texts::kRequestFailed) : sent.error());
    if (sent) return ArtifactOutcome{ArtifactOutcome::End::Complete, status, {}};
    if (sent.failure().is_aborted()) return ArtifactOutcome{ArtifactOutcome::End::Stopped, status, {}};
    return ArtifactOutcome{ArtifactOutcome::End::ReadFailed, status, sent.error()};
  }
}

}  // namespace quill::download

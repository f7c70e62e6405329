#pragma once
// Fetching a build or patch archive. Redirects are walked here rather than by the HTTP client,
// so every hop is vetted and the token goes only where it belongs: for a product, the ID token
// only to its own download endpoint and every hop through the artifact URL policy; for other
// games, the stored token only to the requested origin and every hop on http or https.
#include <chrono>
#include <optional>
#include <string>

#include "util/base/result.h"
#include "util/http/client.h"

namespace quill::download {

inline constexpr int kMaxRedirects = 10;

struct ArtifactRequest {
  std::string url;
  bool product = false;
  std::string game_id;
  std::string platform;
  std::string version;  // of the selected build: part of the trusted endpoint
  std::optional<std::string> token;
  // Each wait on the server: for the response head, and for every read of the body.
  std::chrono::milliseconds wait = std::chrono::seconds(30);
};

struct ArtifactOutcome {
  enum class End { Complete, Stopped, ReadFailed };
  End end = End::Complete;
  int status = 0;
  std::string error;  // ReadFailed: the client's text
};

// Streams the final response to on_head and on_chunk; Stopped means one of them said stop.
// An error means no final response was reached: the request or the redirect walk failed.
Result<ArtifactOutcome> fetch_artifact(const ArtifactRequest& req, const http::HeadHandler& on_head,
                                       const http::ChunkHandler& on_chunk);

}  // namespace quill::download

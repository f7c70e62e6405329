#pragma once
// The part of a download that waits on the network: the archive is fetched into its file and
// hashed on the way. The worker turns each ending into its log line and event; the benchmark
// times the same call.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "download/archive_stream.h"
#include "download/fetch.h"
#include "download/registry.h"

namespace quill::download {

struct StreamEnd {
  enum class Kind {
    Complete,       // the whole body is in the file
    Denied,         // 401 or 403: no file was made
    RequestFailed,  // no final response (the request or the redirect walk failed); no text:
                    // the response ended before its head was seen
    CreateFailed,   // the file could not be made
    Cancelled,      // the flag was seen; the file is gone (error: why it could not be deleted)
    WriteFailed,
    ReadFailed,
  };
  Kind kind = Kind::Complete;
  std::string error;  // the fetch's, the client's or the system's text
  std::uint64_t bytes = 0;
  std::string digest;  // Complete: the SHA-256 of the file, taken once it was closed
};

// Progress goes to on_progress at most once per 500 ms from `start`, while the body streams.
StreamEnd stream_archive(const ArtifactRequest& req, const std::filesystem::path& archive,
                         CancelFlag cancel, std::chrono::steady_clock::time_point start,
                         ArchiveStream::OnProgress on_progress);

}  // namespace quill::download

/*
 * Fetches an artifact into an archive file and reduces every outcome to one StreamEnd. The head
 * callback decides whether a file is made, the chunk callback writes to it, and both leave their
 * findings in locals and in the file object. Once the fetch returns, these are examined in a fixed
 * order, and the first match is the result.
 */
#include "download/stream.h"

#include <memory>
#include <optional>

namespace quill::download {

StreamEnd stream_archive(const ArtifactRequest& req, const std::filesystem::path& archive,
                         CancelFlag cancel, std::chrono::steady_clock::time_point start,
                         ArchiveStream::OnProgress on_progress) {
  bool denied = false;
  std::optional<std::string> create_error;
  std::unique_ptr<ArchiveStream> file;
  auto on_head = [&](int status, const http::Headers&, std::optional<std::uint64_t> length) {
    if (status == 401 || status == 403) {
      denied = true;
      return false;
    }
    std::optional<std::uint64_t> total;
    // A declared length of 0 is treated as unknown.
    if (length && *length > 0) total = length;
    // on_progress is moved away here, so only one accepted head can pass it on.
    file = std::make_unique<ArchiveStream>(archive, cancel, total, ProgressGate(start),
                                           std::move(on_progress));
    if (auto made = file->create(); !made) {
      create_error = made.error();
      return false;
    }
    return true;
  };
  // Relies on on_head having made the file before the first chunk arrives.
  auto on_chunk = [&](std::string_view bytes) { return file->write(bytes); };

  using K = StreamEnd::Kind;
  auto end = [&](K kind, std::string error) {
    return StreamEnd{kind, std::move(error), file ? file->count() : 0, {}};
  };
  auto fetched = fetch_artifact(req, on_head, on_chunk);
  if (!fetched) return end(K::RequestFailed, fetched.error());
  if (denied) return end(K::Denied, {});
  if (create_error) return end(K::CreateFailed, *create_error);
  // Neither callback left a trace; the empty text tells the worker so.
  if (!file) return end(K::RequestFailed, {});

  auto ended = [&](K kind, std::string error) {
    (void)file->close();
    return end(kind, std::move(error));
  };
  auto cancelled = [&] {
    auto gone = file->discard();
    return end(K::Cancelled, gone ? std::string() : gone.error());
  };
  // The file's state is asked before the fetch's ending, so a cancel or a failed write is not
  // reported as a read error.
  if (file->state() == ArchiveStream::State::Cancelled) return cancelled();
  if (file->state() == ArchiveStream::State::WriteFailed)
    return ended(K::WriteFailed, file->write_error());
  if (fetched->end != ArtifactOutcome::End::Complete) return ended(K::ReadFailed, fetched->error);
  // The read that found the end of the body comes after one more look at the flag.
  if (file->cancel_requested()) return cancelled();
  // A failed close counts as a failed write, and no digest is returned for it.
  if (auto closed = file->close(); !closed) return end(K::WriteFailed, closed.error());
  return StreamEnd{K::Complete, {}, file->count(), file->digest()};
}

}  // namespace quill::download

#pragma once
// A libarchive reader over one file, read with pread. After a seek the first read is small and
// reads that follow one another grow to 1 MiB: a zip read entry by entry hops from local header
// to local header, and a large block per hop would copy the archive many times over.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "patch/archive_io.h"
#include "util/base/result.h"

namespace quill::patch {

class ArchiveFileReader {
 public:
  ArchiveFileReader();
  ~ArchiveFileReader();
  ArchiveFileReader(const ArchiveFileReader&) = delete;
  ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

  // `configure` enables the formats. The error is the reader's own text.
  Status open(const std::filesystem::path& path, void (*configure)(archive*));
  // The same, reading the file's first `keep` bytes followed by `tail` instead of the whole
  // file: a zip with a central directory of some of its members (ZipNameCheck::subset).
  Status open(const std::filesystem::path& path, void (*configure)(archive*), std::uint64_t keep,
              std::string tail);
  archive* get() const { return reader_.get(); }

 private:
  struct Source;
  std::unique_ptr<Source> source_;
  ArchiveReader reader_;  // freed before the source it reads
};

}  // namespace quill::patch

#pragma once
// A zip member decoded in one piece, by its central record, for the members nearly every build
// holds: stored or deflated, not encrypted, of a known size. libdeflate decodes a whole member
// several times faster than the zip reader's stream through zlib (long runs of equal bytes, as
// bsdiff patches are made of, most of all), and checks its CRC-32 as fast. Anything else, and any
// member whose data does not check out, is left to the zip reader, which then reports it in its
// own words.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "patch/zip_names.h"

namespace quill::patch {

// What a member's central record says of its data (Zip64 sizes included); nothing for a record
// that cannot be read.
struct MemberRecord {
  unsigned flags = 0, method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0, size = 0;
};
std::optional<MemberRecord> member_record(const ZipNameCheck::Member& member);

// The CRC-32 a member's central record gives for its data.
std::uint32_t stored_crc(const ZipNameCheck::Member& member);

// A member's bytes are mapped whole and at once: a large member decodes faster into pages that
// are there than into pages faulted in one by one.
struct MemberUnmap {
  std::size_t length = 0;
  void operator()(char* p) const;
};

class ZipMemberReader {
 public:
  explicit ZipMemberReader(const std::filesystem::path& archive);
  ~ZipMemberReader();
  ZipMemberReader(const ZipMemberReader&) = delete;
  ZipMemberReader& operator=(const ZipMemberReader&) = delete;

  struct Bytes {
    std::unique_ptr<char, MemberUnmap> data;
    std::size_t size = 0;
  };
  // The member's content when it can be read this way and is at most `cap` bytes; nothing
  // otherwise. Safe to call from several threads at once.
  std::optional<Bytes> read(const ZipNameCheck::Member& member, std::uint64_t cap) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace quill::patch

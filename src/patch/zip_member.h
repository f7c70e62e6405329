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
#include <span>
#include <string_view>
#include <vector>

#include "patch/zip_names.h"

struct libdeflate_decompressor;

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

  // Where a member inflated in pieces goes: each piece is decoded into room() and handed to
  // taken() before the next is asked for. The decoder keeps what it looks back at itself, so the
  // room may be the same each time; asked again before taken(), it must be the same.
  class Pieces {
   public:
    virtual ~Pieces() = default;
    virtual std::span<char> room() = 0;  // empty: stop
    virtual void taken(std::size_t bytes) = 0;
  };
  // Inflates a deflated member that read() could decode through `pieces`, so that it can be
  // written while the rest is decoded; only the result says whether what was handed out is the
  // member, of the size and CRC-32 its central record gives.
  bool inflate(const ZipNameCheck::Member& member, std::uint64_t cap, Pieces& pieces) const;

  // Room one thread keeps between calls of read_small, so that a run of small members costs no
  // allocation and one read of the file each.
  class Scratch {
   public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

   private:
    friend class ZipMemberReader;
    std::vector<char> packed_, data_;
    ::libdeflate_decompressor* decompressor_ = nullptr;
  };
  // Whether read() and read_small() can be asked for the member, by its central record alone.
  static bool can_read(const ZipNameCheck::Member& member, std::uint64_t cap);
  // The same as read(), for a small member: its content, valid until the next call with the
  // same scratch.
  std::optional<std::string_view> read_small(const ZipNameCheck::Member& member,
                                             std::uint64_t cap, Scratch& scratch) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace quill::patch

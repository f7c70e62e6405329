/*
 * Decodes zip members straight from the archive file, located by their central records. read,
 * inflate and read_small all pass through decodable, which judges the central record, and
 * data_offset, which checks the local header and finds the data; then they decode and compare size
 * and CRC-32. They differ in where the bytes go: a fresh mapping, the caller's pieces or a reused
 * Scratch. The descriptor and file size are set in the constructor and just read afterwards.
 */
#include "patch/zip_member.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quill::patch {
namespace {

constexpr std::uint32_t kSaturated = 0xffffffff;
constexpr std::uint64_t kLocalHeader = 30;
constexpr unsigned kStored = 0, kDeflated = 8;
constexpr unsigned kEncrypted = 1u << 0, kStrongEncryption = 1u << 6;

std::uint64_t le(const char* p, int bytes) { return little_endian(p, bytes); }

std::optional<MemberRecord> parse_record(std::string_view rec) {
  // 46 bytes is the fixed part of a central record; the name and the extra field follow it.
  if (rec.size() < 46 || rec.substr(0, 4) != std::string_view("PK\1\2", 4)) return std::nullopt;
  MemberRecord r;
  r.flags = unsigned(le(rec.data() + 8, 2));
  r.method = unsigned(le(rec.data() + 10, 2));
  r.crc = std::uint32_t(le(rec.data() + 16, 4));
  r.packed = le(rec.data() + 20, 4);
  r.size = le(rec.data() + 24, 4);
  const std::size_t name_len = le(rec.data() + 28, 2), extra_len = le(rec.data() + 30, 2);
  if (r.size == kSaturated || r.packed == kSaturated) {
    if (rec.size() < 46 + name_len + extra_len) return std::nullopt;
    std::string_view extra = rec.substr(46 + name_len, extra_len);
    bool found = false;
    while (extra.size() >= 4) {
      const std::size_t id = le(extra.data(), 2), n = le(extra.data() + 2, 2);
      if (n > extra.size() - 4) return std::nullopt;
      if (id == 1) {
        std::string_view data = extra.substr(4, n);
        // Zip64 stores just the values that are saturated, size before packed size. With packed at
        // 500 and size saturated, the first 8 bytes are the size and packed stays 500.
        for (std::uint64_t* field : {&r.size, &r.packed}) {
          if (*field != kSaturated) continue;
          if (data.size() < 8) return std::nullopt;
          *field = le(data.data(), 8);
          data.remove_prefix(8);
        }
        found = true;
        break;
      }
      extra.remove_prefix(4 + n);
    }
    if (!found) return std::nullopt;
  }
  return r;
}

// pread takes its own offset and leaves the file position alone, so threads can share the
// descriptor. Meeting the end of the file before n bytes is a failure, not a short result.
bool read_at(int fd, char* out, std::uint64_t n, std::uint64_t at) {
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    at += std::uint64_t(got);
    n -= std::uint64_t(got);
  }
  return true;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Above this size the pages are faulted in by a few threads side by side before the decode
// rather than populated in mmap: populating holds up every other thread of the process that
// maps or grows memory meanwhile (the extraction plan, made beside an early decode), where
// faults taken by writing do not.
constexpr std::size_t kFaultedApart = 16u << 20;

void fault_in(char* p, std::size_t length) {
  constexpr std::size_t kHelpers = 4;
  // Rounding a share up to whole pages keeps two threads off the same page. For 20,000,000 bytes
  // it is 5,001,216, and the last share runs from 15,003,648 to the end.
  const std::size_t share = (length / kHelpers + 4095) & ~std::size_t(4095);
  auto touch = [=](std::size_t h) {
    // One write in a page is enough to have it mapped. This must come before the decode, as it
    // would overwrite decoded bytes.
    for (std::size_t q = h * share; q < std::min(length, (h + 1) * share); q += 4096) p[q] = 0;
  };
  std::vector<std::thread> threads;
  for (std::size_t h = 1; h < kHelpers; ++h) {
    try {
      threads.emplace_back(touch, h);
    } catch (const std::system_error&) {
      touch(h);  // no thread to be had: this one does that share too
    }
  }
  touch(0);
  for (auto& t : threads) t.join();
}

}  // namespace

std::optional<MemberRecord> member_record(const ZipNameCheck::Member& member) {
  return parse_record(member.record);
}

std::uint32_t stored_crc(const ZipNameCheck::Member& member) {
  return member.record.size() >= 20 ? std::uint32_t(le(member.record.data() + 16, 4)) : 0;
}

// munmap needs the length of the mapping, which can differ from the member's size, so the deleter
// carries it.
void MemberUnmap::operator()(char* p) const { ::munmap(p, length); }

ZipMemberReader::ZipMemberReader(const std::filesystem::path& archive)
    : fd_(::open(archive.c_str(), O_RDONLY | O_CLOEXEC)) {
  // If the file cannot be opened or measured, size_ stays 0 and the reads below give nothing.
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = std::uint64_t(st.st_size);
}

ZipMemberReader::~ZipMemberReader() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// What read() needs of a member it can decode: anything else (encrypted, another method, a local
// header that disagrees with the central record) is the zip reader's to read.
std::optional<MemberRecord> decodable(const ZipNameCheck::Member& member, std::uint64_t cap) {
  auto record = member_record(member);
  if (!record || (record->flags & (kEncrypted | kStrongEncryption)) ||
      (record->method != kStored && record->method != kDeflated) || record->size > cap ||
      (record->method == kStored && record->packed != record->size))
    return std::nullopt;
  return record;
}

// Where the data of the member whose local header is `head` begins, when the header matches.
std::optional<std::uint64_t> data_offset(const ZipNameCheck::Member& member, const char* head,
                                         const MemberRecord& record, std::uint64_t file_size) {
  if (std::string_view(head, 4) != std::string_view("PK\3\4", 4) ||
      (le(head + 6, 2) & (kEncrypted | kStrongEncryption)) || le(head + 8, 2) != record.method)
    return std::nullopt;
  // Name and extra lengths come from the local header, as they may differ from the central
  // record's. With the header at 1000, a name of 9 and an extra field of 28, the data begins at
  // 1067.
  const std::uint64_t data_at = member.offset + kLocalHeader + le(head + 26, 2) + le(head + 28, 2);
  if (data_at > file_size || record.packed > file_size - data_at) return std::nullopt;
  return data_at;
}

}  // namespace

std::optional<ZipMemberReader::Bytes> ZipMemberReader::read(const ZipNameCheck::Member& member,
                                                            std::uint64_t cap) const {
  if (fd_ < 0) return std::nullopt;
  auto record = decodable(member, cap);
  char head[kLocalHeader];
  // The offset is tested first because the subtraction from size_ would wrap around if it were
  // larger.
  if (!record || member.offset > size_ || size_ - member.offset < kLocalHeader ||
      !read_at(fd_, head, kLocalHeader, member.offset))
    return std::nullopt;
  auto data_at = data_offset(member, head, *record, size_);
  if (!data_at) return std::nullopt;

  Bytes out;
  // mmap refuses a length of 0, so an empty member maps one byte while out.size stays 0.
  const std::size_t length = record->size ? record->size : 1;
  const bool apart = length >= kFaultedApart;
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (apart ? 0 : MAP_POPULATE), -1, 0);
  if (pages == MAP_FAILED) return std::nullopt;
  out.data = std::unique_ptr<char, MemberUnmap>(static_cast<char*>(pages), MemberUnmap{length});
  if (apart) fault_in(out.data.get(), length);
  out.size = record->size;
  if (record->method == kStored) {
    if (!read_at(fd_, out.data.get(), record->size, *data_at)) return std::nullopt;
  } else {
    std::unique_ptr<char[]> packed(new (std::nothrow) char[record->packed ? record->packed : 1]);
    if (!packed || !read_at(fd_, packed.get(), record->packed, *data_at)) return std::nullopt;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    std::size_t got = 0;
    // The decoder also succeeds when the data ends early, so got is compared with the declared
    // size.
    if (!d || libdeflate_deflate_decompress(d.get(), packed.get(), record->packed, out.data.get(),
                                            record->size, &got) != LIBDEFLATE_SUCCESS ||
        got != record->size)
      return std::nullopt;
  }
  if (libdeflate_crc32(0, out.data.get(), out.size) != record->crc) return std::nullopt;
  return out;
}

// Each turn refills the input once it is used up, asks for room, decodes into it and passes on
// what came out. False can come after pieces were handed out, since size and CRC-32 are settled at
// the very end.
bool ZipMemberReader::inflate(const ZipNameCheck::Member& member, std::uint64_t cap,
                              Pieces& pieces) const {
  if (fd_ < 0) return false;
  auto record = decodable(member, cap);
  char head[kLocalHeader];
  if (!record || record->method != kDeflated || member.offset > size_ ||
      size_ - member.offset < kLocalHeader || !read_at(fd_, head, kLocalHeader, member.offset))
    return false;
  auto data_at = data_offset(member, head, *record, size_);
  if (!data_at) return false;
  // The packed bytes are read a piece at a time as well.
  constexpr std::uint64_t kIn = 1u << 20;
  std::unique_ptr<char[]> in(new (std::nothrow) char[kIn]);
  std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  if (!in || !state) return false;
  isal_inflate_init(state.get());
  // Raw deflate data without a gzip header or trailer, with its CRC-32 worked out along the way.
  state->crc_flag = ISAL_GZIP_NO_HDR;
  std::uint64_t fed = 0, done = 0;
  std::uint8_t spare[64];
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0 && fed < record->packed) {
      const std::uint64_t n = std::min(kIn, record->packed - fed);
      if (!read_at(fd_, in.get(), n, *data_at + fed)) return false;
      state->next_in = reinterpret_cast<std::uint8_t*>(in.get());
      state->avail_in = std::uint32_t(n);
      fed += n;
    }
    // Past the member's size, a byte more and it is not this member.
    std::span<char> room(reinterpret_cast<char*>(spare), sizeof spare);
    // Once the declared bytes are out, decoding goes on into spare, because the end of the stream
    // may still have to be read. For a size of 1000, a 1001st byte lands there and fails the
    // member.
    if (done < record->size) {
      room = pieces.room();
      if (room.empty()) return false;
      // Cut to what the member still lacks, and to 1 GiB so that it fits the 32-bit avail_out:
      // with 1 MiB of room and 1000 bytes to go, 1000 are used.
      room = room.first(std::min<std::uint64_t>({room.size(), record->size - done, 1u << 30}));
    }
    state->next_out = reinterpret_cast<std::uint8_t*>(room.data());
    state->avail_out = std::uint32_t(room.size());
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return false;
    const std::size_t got = std::size_t(reinterpret_cast<char*>(state->next_out) - room.data());
    // No output is no error while packed bytes remain; with none left the stream can never finish,
    // and the loop would not end.
    if (got > 0) {
      if (done == record->size) return false;
      done += got;
      pieces.taken(got);
    } else if (state->avail_in == 0 && fed == record->packed &&
               state->block_state != ISAL_BLOCK_FINISH) {
      return false;  // cut short
    }
  }
  return done == record->size && state->crc == record->crc;
}

bool ZipMemberReader::can_read(const ZipNameCheck::Member& member, std::uint64_t cap) {
  return decodable(member, cap).has_value();
}

ZipMemberReader::Scratch::Scratch() = default;
ZipMemberReader::Scratch::~Scratch() {
  if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

std::optional<std::string_view> ZipMemberReader::read_small(const ZipNameCheck::Member& member,
                                                            std::uint64_t cap,
                                                            Scratch& scratch) const {
  if (fd_ < 0) return std::nullopt;
  // A member of 8000 bytes may have at most 10024 packed ones here: 8000, an eighth more and 1024.
  auto record = decodable(member, cap);
  // Deflate grows what it cannot shrink by a few bytes a block; a member that claims far more
  // packed bytes than that is left to the reader, so that the room kept per thread stays near
  // the member's own size and not the archive's.
  if (!record || record->packed > record->size + record->size / 8 + 1024 ||
      member.offset > size_ || size_ - member.offset < kLocalHeader || member.record.size() < 46)
    return std::nullopt;
  // One read for header and data: the local header's name and extra field are most often
  // those of the central record.
  const std::uint64_t guess = kLocalHeader + le(member.record.data() + 28, 2) +
                              le(member.record.data() + 30, 2) + record->packed;
  // At least 30 bytes, by the test above, so data_offset gets a full header. With a name of 9, no
  // extra field and 500 packed bytes the guess is 539.
  const std::uint64_t first = std::min(guess, size_ - member.offset);
  if (scratch.packed_.size() < first) scratch.packed_.resize(first);
  if (!read_at(fd_, scratch.packed_.data(), first, member.offset)) return std::nullopt;
  auto data_at = data_offset(member, scratch.packed_.data(), *record, size_);
  if (!data_at) return std::nullopt;
  const std::uint64_t skip = *data_at - member.offset;
  const char* packed = scratch.packed_.data() + skip;
  // If the local extra field turns out 28 bytes long, that data ends at 567, past the 539 read. It
  // is then read again on its own, over the header, which is no longer needed.
  if (skip + record->packed > first) {
    if (scratch.packed_.size() < record->packed) scratch.packed_.resize(record->packed);
    if (!read_at(fd_, scratch.packed_.data(), record->packed, *data_at)) return std::nullopt;
    packed = scratch.packed_.data();
  }
  // A stored member's packed and full sizes are equal, so its content is viewed where it was read,
  // without a copy. For a deflated one this view is replaced before use.
  std::string_view out(packed, record->size);
  if (record->method == kDeflated) {
    if (!scratch.decompressor_) scratch.decompressor_ = libdeflate_alloc_decompressor();
    // The buffer only grows, and the byte on top gives an empty member a real address to decode
    // to.
    if (scratch.data_.size() < record->size + 1) scratch.data_.resize(record->size + 1);
    std::size_t got = 0;
    if (!scratch.decompressor_ ||
        libdeflate_deflate_decompress(scratch.decompressor_, packed, record->packed,
                                      scratch.data_.data(), record->size,
                                      &got) != LIBDEFLATE_SUCCESS ||
        got != record->size)
      return std::nullopt;
    out = std::string_view(scratch.data_.data(), record->size);
  }
  if (libdeflate_crc32(0, out.data(), out.size()) != record->crc) return std::nullopt;
  return out;
}

}  // namespace quill::patch

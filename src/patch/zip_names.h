#pragma once
// The zip reader hands out a stored name cut at its first NUL, so "keep.bin\0../evil" would be
// written as keep.bin over another member. This reads the names as stored (central directory
// and local headers) to tell such members apart.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/base/result.h"

namespace quill::patch {

// The unsigned little-endian number of `bytes` bytes at `p`, as zip headers store them.
inline std::uint64_t little_endian(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

class ZipNameCheck {
 public:
  // The error is kZipDirectoryUnreadable.
  static Result<ZipNameCheck> read(const std::filesystem::path& archive);

  // Called once for every member the zip reader yields, in its order (local header offset),
  // with the name it gave: true when that member's stored name holds a NUL, or when it cannot
  // be told which stored member it is in an archive that has such names.
  bool skip(std::string_view given_name);
  // Names compared and index places passed by skip() so far: at most a few per call, whatever
  // the archive holds.
  std::size_t work() const { return work_; }

  struct Member {
    std::uint64_t offset = 0;  // of the local header, as found in the file
    std::string name;          // the local header's name, up to its first NUL
    bool nul = false;          // some stored name of this member holds a NUL
    bool renamed = false;      // its local header has a Unicode Path field, which the reader
                               // may give in place of the stored name
    std::string record;        // its central directory record, as stored
    std::string local;         // its local header with name and extra fields, as stored; empty
                               // when it cannot be read
  };

  // The stored members, one per local header, by offset: the order the zip reader yields them.
  const std::vector<Member>& members() const { return members_; }
  // Where the central directory begins in the file. A directory made of some of the records,
  // put there, describes the same members at the same places, when nothing was put before
  // the archive and no two records share a local header (see subset()).
  std::uint64_t directory_offset() const { return directory_start_; }
  bool records_stand_alone() const { return shift_ == 0 && !shared_header_; }
  // The central directory of just these members (indices into members()) with its end
  // records, to be read as the tail of the archive's bytes up to directory_offset().
  std::string subset(const std::vector<std::size_t>& members) const;

 private:
  explicit ZipNameCheck(std::vector<Member> members);
  std::optional<std::size_t> next_named(const std::string& name);

  struct Later {
    std::vector<std::size_t> at;  // members of one name, ascending
    std::size_t passed = 0;       // of `at`, those before next_
  };

  std::vector<Member> members_;  // by offset; one per local header
  std::unordered_map<std::string, Later> by_name_;  // filled when some name holds a NUL
  std::uint64_t directory_start_ = 0;
  std::uint64_t shift_ = 0;
  bool shared_header_ = false;
  bool any_nul_ = false;
  std::size_t next_ = 0;
  std::size_t work_ = 0;
};

}  // namespace quill::patch

#pragma once
// The zip reader hands out a stored name cut at its first NUL, so "keep.bin\0../evil" would be
// written as keep.bin over another member. This reads the names as stored (central directory
// and local headers) to tell such members apart.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/base/result.h"

namespace quill::patch {

class ZipNameCheck {
 public:
  // The error is kZipDirectoryUnreadable.
  static Result<ZipNameCheck> read(const std::filesystem::path& archive);

  // Called once for every member the zip reader yields, in its order (local header offset),
  // with the name it gave: true when that member's stored name holds a NUL, or when it cannot
  // be told which stored member it is in an archive that has such names.
  bool skip(std::string_view given_name);

  struct Member {
    std::uint64_t offset = 0;  // of the local header, as found in the file
    std::string name;          // the local header's name, up to its first NUL
    bool nul = false;          // some stored name of this member holds a NUL
  };

 private:
  explicit ZipNameCheck(std::vector<Member> members);

  std::vector<Member> members_;  // by offset; one per local header
  bool any_nul_ = false;
  std::size_t next_ = 0;
};

}  // namespace quill::patch

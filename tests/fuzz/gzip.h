#pragma once
// Inputs that are not gzip already are wrapped in it, so the fuzzer works on the tar inside
// (a mutated gzip stream rarely gets past its own check).
#include <zlib.h>

#include <string>
#include <string_view>

namespace quill::fuzz {

inline std::string as_gzip(std::string_view in) {
  if (in.size() >= 2 && static_cast<unsigned char>(in[0]) == 0x1f &&
      static_cast<unsigned char>(in[1]) == 0x8b)
    return std::string(in);
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace quill::fuzz

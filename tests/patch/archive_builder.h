#pragma once
// Builds small zip and tar.gz archives at test set-up, so no binary fixture is committed.
// The zip writer is ours (libarchive's writer has no bzip2 or zstd for zip): it writes the
// exact names, methods and Unix modes a case needs, hostile ones included.
#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill::testing {

enum class Method : std::uint16_t { kStore = 0, kDeflate = 8, kBzip2 = 12, kZstd = 93 };

struct ZipMember {
  std::string name;
  std::string data{};
  unsigned mode = 0100644;  // Unix mode in the external attributes; 0 = none recorded
  Method method = Method::kDeflate;
  bool encrypted = false;  // sets the encryption flag; the data is left as is
  std::optional<std::uint32_t> stated_size = std::nullopt;  // the size the headers claim
  std::optional<std::string> local_name = std::nullopt;     // when the local header differs
  std::string local_extra{};  // extra fields of the local header, as stored
};

inline std::string compress(Method m, const std::string& in) {
  std::string out;
  switch (m) {
    case Method::kStore: return in;
    case Method::kDeflate: {
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      out.resize(deflateBound(&z, in.size()) + 16);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z.avail_in = static_cast<uInt>(in.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FINISH);
      out.resize(z.total_out);
      deflateEnd(&z);
      return out;
    }
    case Method::kBzip2: {
      unsigned len = static_cast<unsigned>(in.size() + in.size() / 100 + 700);
      out.resize(len);
      BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()),
                               static_cast<unsigned>(in.size()), 9, 0, 0);
      out.resize(len);
      return out;
    }
    case Method::kZstd: {
      out.resize(ZSTD_compressBound(in.size()));
      out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
      return out;
    }
  }
  throw std::logic_error("method");
}

inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// The Unicode Path extra field of a zip's local header: the name the reader gives in place of
// `stored`.
inline std::string unicode_path(const std::string& stored, const std::string& name) {
  std::string field;
  put16(field, 0x7075);
  put16(field, static_cast<std::uint32_t>(5 + name.size()));
  field += '\1';
  put32(field, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(stored.data()),
                                                 static_cast<uInt>(stored.size()))));
  return field + name;
}

inline std::string zip_bytes(const std::vector<ZipMember>& members) {
  std::string body, central;
  for (const ZipMember& m : members) {
    std::string packed = compress(m.method, m.data);
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    std::uint16_t flags = (m.encrypted ? 1 : 0) | 0x800;  // UTF-8 names
    auto offset = static_cast<std::uint32_t>(body.size());
    const std::string local = m.local_name.value_or(m.name);
    auto fields = [&](std::string& s, const std::string& name, std::size_t extra) {
      put16(s, 20);  // version needed
      put16(s, flags);
      put16(s, static_cast<std::uint16_t>(m.method));
      put16(s, 0);
      put16(s, 0x21);  // 1980-01-01
      put32(s, crc);
      put32(s, static_cast<std::uint32_t>(packed.size()));
      put32(s, m.stated_size.value_or(static_cast<std::uint32_t>(m.data.size())));
      put16(s, static_cast<std::uint16_t>(name.size()));
      put16(s, static_cast<std::uint16_t>(extra));
    };
    put32(body, 0x04034b50);
    fields(body, local, m.local_extra.size());
    body += local;
    body += m.local_extra;
    body += packed;

    put32(central, 0x02014b50);
    put16(central, m.mode ? (3 << 8) | 20 : 20);  // made by Unix when a mode is recorded
    fields(central, m.name, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, m.mode << 16);
    put32(central, offset);
    central += m.name;
  }
  std::string out = body + central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(members.size()));
  put16(out, static_cast<std::uint16_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, static_cast<std::uint32_t>(body.size()));
  put16(out, 0);
  return out;
}

// A 64-bit number as the raw patch records write it: little-endian.
inline std::string u64le(std::uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// A one-record raw patch that turns `from` into `to` when both have the same length.
inline std::string same_length_patch(const std::string& from, const std::string& to) {
  std::string diff(from.size(), '\0');
  for (std::size_t i = 0; i < from.size(); ++i)
    diff[i] = static_cast<char>(static_cast<unsigned char>(to[i]) -
                                static_cast<unsigned char>(from[i]));
  return u64le(diff.size()) + u64le(0) + u64le(0) + diff;
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_zip(const std::filesystem::path& p, const std::vector<ZipMember>& members) {
  write_bytes(p, zip_bytes(members));
}

struct TarMember {
  std::string name;
  std::string data{};
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, or 0 for a hard link
  std::string link{};        // target of a symbolic or hard link
  unsigned perm = 0644;
};

inline void write_tar_gz(const std::filesystem::path& p, const std::vector<TarMember>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  if (archive_write_open_filename(a, p.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const TarMember& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.perm);
    if (m.type == 0) {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_hardlink(e, m.link.c_str());
    } else {
      archive_entry_set_filetype(e, m.type);
      if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
      if (m.type == AE_IFREG) archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
    }
    archive_write_header(a, e);
    if (m.type == AE_IFREG) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Runs the rest of a scope with `dir` as the working directory.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(back_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path back_;
};

}  // namespace quill::testing

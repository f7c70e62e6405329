#pragma once
// The embedded web interface: a read-only table of brotli-compressed files, generated at build
// time, served under the application's own origin.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/base/result.h"

namespace quill::shell {

struct AssetEntry {
  std::string_view path;          // URL path: "/index.html", "/assets/x.js"
  std::string_view content_type;
  const unsigned char* data;      // raw brotli stream, in the program image
  std::size_t size;               // compressed size
  std::size_t original_size;      // decompressed size
};

struct AssetTable {
  const AssetEntry* entries = nullptr;
  std::size_t count = 0;
  // "'sha256-<base64>'" of every script, for a content security policy (none is configured).
  const std::string_view* script_hashes = nullptr;
  std::size_t script_hash_count = 0;
};

// Constant-time lookup by exact key over a table that outlives the index.
class AssetIndex {
 public:
  explicit AssetIndex(AssetTable table);
  const AssetEntry* find(std::string_view key) const;
  const AssetTable& table() const { return table_; }

 private:
  AssetTable table_;
  std::unordered_map<std::string_view, const AssetEntry*> by_key_;
};

// Maps a request path of the application origin to its entry: one trailing "/" dropped,
// percent-decoded, then "/p", "/p.html", "/p/index.html" and finally "/index.html".
const AssetEntry* resolve_asset(const AssetIndex& index, std::string_view request_path);

// Decompressed bytes of an entry, in a fresh buffer.
Result<std::string> decompress_asset(const AssetEntry& entry);

// The decompressed bytes of an exact key, or nothing.
std::optional<std::string> get_asset(const AssetIndex& index, std::string_view key);

// Percent-decoding of a URL path; invalid UTF-8 becomes U+FFFD.
std::string percent_decode_path(std::string_view path);

}  // namespace quill::shell

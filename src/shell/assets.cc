/*
 * Finds embedded files by URL path and unpacks them. resolve_asset turns a page's request into
 * keys and tries them on an AssetIndex, while get_asset takes a key as it stands. The entries
 * found point into the table, whose bytes stay compressed until decompress_asset is called.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include "shell/texts.h"
#include "util/base/encoding.h"
#include "util/base/text.h"

namespace quill::shell {

AssetIndex::AssetIndex(AssetTable table) : table_(table) {
  by_key_.reserve(table.count);
  // Keys are views of the table's own path texts; of two entries with one path the first is kept.
  for (std::size_t i = 0; i < table.count; ++i) by_key_.emplace(table.entries[i].path, &table.entries[i]);
}

const AssetEntry* AssetIndex::find(std::string_view key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

std::string percent_decode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A "%" without two hex digits after it stays as it is, so "100%" decodes to itself.
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_digit_value(path[i + 1]), lo = hex_digit_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return to_valid_utf8(out);
}

const AssetEntry* resolve_asset(const AssetIndex& index, std::string_view request_path) {
  std::string_view p = request_path;
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string path = percent_decode_path(p);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "/docs/" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html"; null comes
  // back only if the table lacks the last.
  for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                 std::string("/index.html")}) {
    if (const AssetEntry* e = index.find(key)) return e;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.original_size, '\0');
  std::size_t out_size = out.size();
  if (entry.original_size == 0 && entry.size == 0) return out;
  auto rc = BrotliDecoderDecompress(entry.size, entry.data, &out_size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  // out_size went in as the buffer's room and came back as the bytes written; a shorter result
  // counts as damaged.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.original_size)
    return err(texts::asset_damaged(entry.path));
  return out;
}

std::optional<std::string> get_asset(const AssetIndex& index, std::string_view key) {
  const AssetEntry* e = index.find(key);
  if (!e) return std::nullopt;
  auto bytes = decompress_asset(*e);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace quill::shell

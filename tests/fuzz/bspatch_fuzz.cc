// bspatch and the patch manifest. The input is the old file's length (two bytes, little-endian),
// the old file, then the patch records. The new file equals a plain byte-by-byte reading of the
// records, and a refused patch leaves the output as it was. The input is also read as
// patch.json, which written out reads back the same.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz.h"
#include "patch/bspatch.h"
#include "patch/patch_json.h"

namespace {

using quill::fuzz::require;

std::uint64_t u64(std::string_view p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The records read one byte at a time, with every bound checked in the plainest way.
std::optional<std::string> plain_bspatch(std::string_view old_bytes, std::string_view patch) {
  std::string out;
  unsigned __int128 old_pos = 0;
  while (!patch.empty()) {
    if (patch.size() < 24) return std::nullopt;
    const std::uint64_t diff = u64(patch), extra = u64(patch.substr(8));
    const std::uint64_t raw_seek = u64(patch.substr(16));
    patch.remove_prefix(24);
    if (static_cast<unsigned __int128>(diff) + extra > patch.size()) return std::nullopt;
    if (old_pos + diff > old_bytes.size()) return std::nullopt;
    for (std::uint64_t i = 0; i < diff; ++i)
      out += static_cast<char>(static_cast<unsigned char>(patch[i]) +
                               static_cast<unsigned char>(old_bytes[old_pos + i]));
    out.append(patch.substr(diff, extra));
    patch.remove_prefix(diff + extra);
    const __int128 magnitude = raw_seek & ~(std::uint64_t{1} << 63);
    const __int128 next = static_cast<__int128>(old_pos + diff) + ((raw_seek >> 63) ? -magnitude : magnitude);
    if (next < 0 || next > INT64_MAX) return std::nullopt;
    old_pos = static_cast<unsigned __int128>(next);
  }
  return out;
}

nlohmann::json entries(const std::vector<quill::patch::FileEntry>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : list) out.push_back({{"filepath", e.filepath}, {"hash", e.hash}, {"filetype", e.filetype}});
  return out;
}

std::string manifest_text(const quill::patch::PatchJson& m) {
  return nlohmann::json{{"deleted", entries(m.deleted)}, {"added", entries(m.added)},
                        {"replaced", entries(m.replaced)}, {"patched", entries(m.patched)}}
      .dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = quill::fuzz::bytes(data, size);
  if (in.size() >= 2) {
    const std::size_t old_len = (static_cast<unsigned char>(in[0]) | static_cast<unsigned char>(in[1]) << 8) %
                                (in.size() - 1);
    const std::string_view old_bytes = in.substr(2, old_len), patch = in.substr(2 + old_bytes.size());
    std::string out = "kept";
    const auto e = quill::patch::bspatch(old_bytes, patch, out);
    const auto want = plain_bspatch(old_bytes, patch);
    require((e == quill::patch::BspatchError::kNone) == want.has_value(), "bspatch refuses what it must");
    require(out == (want ? "kept" + *want : "kept"), "bspatch builds the file the records describe");
  }

  if (auto manifest = quill::patch::parse_patch_json(in)) {
    const std::string again = manifest_text(*manifest);
    auto back = quill::patch::parse_patch_json(again);
    require(back && manifest_text(*back) == again, "a patch manifest written out reads back");
  }
  return 0;
}

// Patch archives applied to an installed game. The input is a zip when it begins with "PK",
// else a tar (gzip-wrapped when it is not gzip already). Whatever patch.json names, nothing is
// written outside the game's folder, no link is made there, and the private temporary folder
// is always removed.
#include <stdlib.h>

#include <fstream>

#include "fuzz/fuzz.h"
#include "fuzz/gzip.h"
#include "patch/patch_archive.h"

namespace {
using quill::fuzz::require;
namespace fs = std::filesystem;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quill::fuzz::Scratch scratch;
  const fs::path& root = scratch.fresh();
  const std::string_view in = quill::fuzz::bytes(data, size);
  const bool zip = in.starts_with("PK");
  const std::string bytes = zip ? std::string(in) : quill::fuzz::as_gzip(in);
  const fs::path archive = root / (zip ? "patch.zip" : "patch.tar.gz");
  std::ofstream(archive, std::ios::binary) << bytes;
  const fs::path game = root / "game", temp = root / "tmp";
  fs::create_directories(game / "data");
  fs::create_directories(root / "outside");
  fs::create_directories(temp);
  std::ofstream(game / "game.bin") << "old game";
  std::ofstream(game / "data" / "cards.csv") << "id,name";
  std::ofstream(root / "outside" / "kept") << "kept";
  ::setenv("TMPDIR", temp.c_str(), 1);

  (void)quill::patch::apply_patch_archive(game, archive);

  for (const auto& rel : quill::fuzz::listing(root)) {
    require(rel == archive.filename().string() || rel == "game" || rel.starts_with("game/") || rel == "tmp" ||
                rel == "outside" || rel == "outside/kept",
            "nothing is written outside the game's folder");
    require(!fs::is_symlink(root / rel), "no link is made");
  }
  require(fs::is_empty(temp), "the temporary folder is removed");
  require(fs::file_size(root / "outside" / "kept") == 4, "a file outside is unchanged");
  return 0;
}

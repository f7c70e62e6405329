// A full build's zip: its names, its plan and its extraction. Every planned place lies inside
// the game folder, the name check does a few steps per member whatever the archive holds, and
// unpacking writes nothing outside the game folder and makes no link.
#include <fstream>

#include "download/zip_extract.h"
#include "download/zip_plan.h"
#include "fuzz/fuzz.h"
#include "patch/zip_names.h"

namespace {
using quill::fuzz::require;
namespace fs = std::filesystem;
using Act = quill::download::PlannedEntry::Act;

bool inside(const fs::path& rel) {
  if (rel.is_absolute()) return false;
  for (const auto& part : rel)
    if (part == ".." || part == ".") return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quill::fuzz::Scratch scratch;
  const fs::path& root = scratch.fresh();
  const fs::path archive = root / "build.zip", game = root / "game";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                 static_cast<std::streamsize>(size));
  fs::create_directories(game);
  fs::create_directories(root / "outside");

  auto plan = quill::download::plan_zip_extraction(archive, game);
  if (plan) {
    for (const auto& e : plan->entries) {
      if (e.act != Act::File && e.act != Act::Folder) continue;
      require(inside(e.rel), "a planned name stays below the game folder");
      require(e.out == (e.rel.empty() ? game : game / e.rel), "a planned place is the game folder's");
    }
    require(plan->names.has_value(), "a plan keeps its name check");
    const std::size_t members = plan->names->members().size();
    require(plan->names->work() <= 2 * (plan->entries.size() + members) + 2,
            "the name check does a few steps per member");
  }

  (void)quill::download::extract_zip_archive(archive, game, nullptr);
  for (const auto& rel : quill::fuzz::listing(root)) {
    require(rel == "build.zip" || rel == "game" || rel == "outside" || rel.starts_with("game/"),
            "nothing is written outside the game folder");
    require(!fs::is_symlink(root / rel), "no link is made");
  }
  require(fs::file_size(archive) == size, "the archive is left as it was");
  return 0;
}

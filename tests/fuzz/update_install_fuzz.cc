// The update install from memory. The input is the update's tar (gzip-wrapped when it is not
// gzip already), installed over a launcher in a folder of its own: nothing is written outside
// that folder, no link is made, no temporary folder is left, and a successful install leaves an
// executable launcher.
#include <sys/stat.h>

#include <fstream>

#include "fuzz/fuzz.h"
#include "fuzz/gzip.h"
#include "updater/install.h"

namespace {
using quill::fuzz::require;
namespace fs = std::filesystem;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quill::fuzz::Scratch scratch;
  const fs::path& root = scratch.fresh();
  fs::create_directories(root / "app");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "kept") << "kept";
  const fs::path exe = root / "app" / "quillmere-launcher";
  std::ofstream(exe) << "old launcher";
  fs::permissions(exe, fs::perms::owner_all);
  const auto before = quill::fuzz::listing(root);

  auto st = quill::updater::install_update(quill::fuzz::as_gzip(quill::fuzz::bytes(data, size)), exe);

  for (const auto& rel : quill::fuzz::listing(root)) {
    require(rel.starts_with("app/") || rel == "app" ||
                std::find(before.begin(), before.end(), rel) != before.end(),
            "nothing is written outside the launcher's folder");
    require(!fs::is_symlink(root / rel), "no link is made");
    require(fs::path(rel).filename().string().find(".quillmere-update-") == std::string::npos,
            "no temporary folder is left");
  }
  std::ifstream kept(root / "outside" / "kept");
  require(std::string(std::istreambuf_iterator<char>(kept), {}) == "kept", "a file outside is unchanged");
  if (st) {
    struct stat s {};
    require(::stat(exe.c_str(), &s) == 0 && S_ISREG(s.st_mode) && (s.st_mode & S_IXUSR),
            "an installed launcher is an executable file");
  }
  return 0;
}

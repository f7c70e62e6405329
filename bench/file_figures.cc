// Unpacking a realistic full build against bsdtar, and the whole patch step (patch archive in,
// patched file out) against bspatch on the same change.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app.h"
#include "download/progress.h"
#include "download/zip_extract.h"
#include "events.h"
#include "figures.h"
#include "floor.h"
#include "inputs.h"
#include "measure.h"
#include "patch/patch_archive.h"

namespace bench {
namespace fs = std::filesystem;

void extraction_figure(const fs::path& work, int runs) {
  const fs::path zip = realistic_build_zip(work);
  const fs::path ours_dir = work / "extract-ours", anchor_dir = work / "extract-anchor";
  // bsdtar's -C needs an existing folder, so that one is created again. The launcher's folder is
  // left absent, which puts creating it inside the launcher's own time.
  auto prepare = [&] {
    remove_output(ours_dir);
    remove_output(anchor_dir);
    fs::create_directories(anchor_dir);
  };
  // The result is inspected after the first run only, and after the clock has stopped, so the
  // check doesn't add to any figure.
  bool checked = false;
  auto ours = [&] {
    // The worker's progress callback: each due step becomes an "extracting" event.
    auto events = std::make_shared<CountingEvents>();
    quill::core::AppHandle app{events, nullptr};
    auto start = Clock::now();
    auto done = quill::download::extract_zip_archive(zip, ours_dir, [&](double pct) {
      quill::download::DownloadProgress p{"id", "bench", "url", "build.zip", ours_dir.string(),
                                          "linux", "extracting", pct, "", ""};
      (void)quill::download::emit_progress(app, p);
    });
    double s = seconds_since(start);
    if (!done) {
      std::fprintf(stderr, "bench: extraction failed: %s\n", done.error().c_str());
      std::exit(1);
    }
    if (!checked) {
      struct stat st {};
      std::error_code ec;
      // Looks for three things: the game binary has its owner execute bit, the large data file is
      // exactly 256 MiB, and at least one progress event was sent. With the error code passed in,
      // a missing file gives a size that can't match instead of an exception.
      if (::stat((ours_dir / "bin" / "game").c_str(), &st) != 0 || !(st.st_mode & 0100) ||
          fs::file_size(ours_dir / "data" / "textures.pak", ec) != (256u << 20) ||
          events->events == 0) {
        std::fprintf(stderr, "bench: the extracted build is not whole\n");
        std::exit(1);
      }
      checked = true;
    }
    return s;
  };
  auto p = alternate(runs, prepare, ours, [&] {
    return time_tool({"bsdtar", "-xf", zip.string(), "-C", anchor_dir.string()});
  });
  report("extract a realistic 1 GiB build (10,004 files)", "bsdtar -xf", p, "ours/anchor",
         "<= 0.3");

  // The floor: the same files written from memory, already decompressed, by threads laid out
  // as the extraction lays them out, against the same anchor.
  const BuildInMemory build = build_in_memory(zip);
  const fs::path floor_dir = work / "extract-floor";
  auto floor_prepare = [&] {
    remove_output(floor_dir);
    remove_output(anchor_dir);
    fs::create_directories(anchor_dir);
  };
  // The floor takes the launcher's place in the pair, so its ratio can be read next to the
  // extraction's ratio above.
  auto f = alternate(runs, floor_prepare, [&] { return write_like_extraction(build, floor_dir); },
                     [&] {
                       return time_tool({"bsdtar", "-xf", zip.string(), "-C", anchor_dir.string()});
                     });
  report("floor: the same files written from memory, same threads", "bsdtar -xf", f,
         "ours/anchor", "-", "what extraction cannot go below on this disk");
}

void patch_figure(const fs::path& work, int runs) {
  const PatchInputs in = patch_inputs(work);
  const fs::path install = work / "patch-install", anchor_out = work / "patch-anchor.bin";
  const fs::path target = install / in.relative;
  // The patch step changes the installed file in place, so the old version is copied back
  // beforehand. Without that, a second run would start from a file that is already patched.
  // bspatch reads the untouched original and writes elsewhere.
  auto prepare = [&] {
    remove_output(anchor_out);
    fs::create_directories(target.parent_path());
    fs::copy_file(in.old_file, target, fs::copy_options::overwrite_existing);
  };
  bool checked = false;
  auto ours = [&] {
    auto start = Clock::now();
    auto applied = quill::patch::apply_patch_archive(install, in.archive);
    double s = seconds_since(start);
    if (!applied) {
      std::fprintf(stderr, "bench: the patch failed: %s\n", applied.error().c_str());
      std::exit(1);
    }
    // The short circuit limits this costly comparison to the first run. It comes after the time is
    // taken, and a difference ends the benchmark.
    if (!checked && read_file(target) != read_file(in.new_file)) {
      std::fprintf(stderr, "bench: the patched file differs from the new build\n");
      std::exit(1);
    }
    checked = true;
    return s;
  };
  auto p = alternate(runs, prepare, ours, [&] {
    return time_tool({"bspatch", in.old_file.string(), anchor_out.string(),
                      in.bsdiff_patch.string()});
  });
  report("patch step, one 64 MiB file (archive in, file out)", "bspatch", p, "ours/anchor",
         "<= 0.7");
}

}  // namespace bench

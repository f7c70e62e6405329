/*
 * Generates the benchmark's inputs from seeded number streams, so a changed figure does not come
 * from changed input. File content is made in blocks of at most 1 MiB, written out, then packed by
 * an external archiver. Each finished archive gets its final name by a rename at the very end, and
 * the presence of that name is what lets a later run return early. After changing a generator,
 * delete the archive in the work folder, or the old input stays in use. The patch input is made by
 * bsdiff and then recoded into one uncompressed stream.
 */
#include "inputs.h"

#include <sys/stat.h>

#include <bzlib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "measure.h"

namespace bench {
namespace fs = std::filesystem;
namespace {

// A xorshift generator with a multiplied output. The state must start non-zero: shifts and xors of
// zero give zero, so the stream would never leave it.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s * 0x2545F4914F6CDD1Dull;
  }
};

// Writes whole 8-byte words only, so a tail shorter than 8 bytes keeps what the block held. A
// 300-byte block gets 37 words, 296 bytes, and its last 4 bytes stay as they were.
void fill_random(std::string& block, Rng& rng) {
  for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(&block[i], &v, 8);
  }
}

// Words from a small vocabulary: deflate shrinks it to about a third, like scripts and text.
void fill_text(std::string& block, Rng& rng) {
  static const char* kWords[] = {"card",  "deck",   "player", "shield", "attack", "mana ",
                                 "draw",  "turn",   "quill",  "vale",   "ember",  "tide",
                                 "{\"id\":", "\"cost\":", "\"name\":", "}\n", "rare", "legend"};
  std::size_t i = 0;
  while (i < block.size()) {
    const char* w = kWords[rng.next() % (sizeof kWords / sizeof *kWords)];
    for (; *w && i < block.size(); ++w) block[i++] = *w;
    // One separator follows each word: a space unless the low three bits are all zero, which
    // happens about once in eight and gives a digit instead. Both loops check the block's end, so
    // a last word may be cut short.
    if (i < block.size()) block[i++] = (rng.next() & 7) ? ' ' : char('0' + rng.next() % 10);
  }
}

enum class Kind { Random, Text, Mixed };

void make_file(const fs::path& p, std::uint64_t size, std::uint64_t seed, Kind kind) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  // Setting the lowest bit keeps the state non-zero even for seed 0.
  Rng rng{seed | 1};
  // A file below 1 MiB gets a block of exactly its own size and is done in one pass; size 0 leaves
  // an empty file, as the loop never runs.
  std::string block(std::min<std::uint64_t>(size, 1 << 20), '\0');
  for (std::uint64_t done = 0, n = 0; done < size; done += block.size(), ++n) {
    // Mixed: executable-like, half code that repeats itself, half tables that do not.
    bool text = kind == Kind::Text || (kind == Kind::Mixed && n % 2 == 0);
    text ? fill_text(block, rng) : fill_random(block, rng);
    // The last block may reach past the end and is trimmed here: 2.5 MiB goes out as 1, 1 and 0.5
    // MiB.
    out.write(block.data(), std::streamsize(std::min<std::uint64_t>(block.size(), size - done)));
  }
}

// BSDIFF40 (bzip2 blocks) to the raw record stream the launcher's patches carry.
std::string bsdiff40_to_raw(const std::string& p) {
  // Little-endian, read from the highest byte down: 05 01 followed by six zero bytes gives 0x0105,
  // which is 261.
  auto le = [&](const std::string& s, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + std::size_t(i)]);
    return v;
  };
  // `cap` is the whole room for the output. A block that unpacks to more makes bzip2 return an
  // error, which ends the bench.
  auto unbz = [&](std::size_t at, std::size_t len, std::size_t cap) {
    std::string out(cap, '\0');
    unsigned out_len = unsigned(out.size());
    if (BZ2_bzBuffToBuffDecompress(out.data(), &out_len, const_cast<char*>(p.data() + at),
                                   unsigned(len), 0, 0) != BZ_OK) {
      std::fprintf(stderr, "bench: the bsdiff patch does not decompress\n");
      std::exit(1);
    }
    out.resize(out_len);
    return out;
  };
  // The lengths of the packed control and diff blocks follow the 8-byte magic. The extra block has
  // no length of its own and takes whatever remains after the 32-byte header and those two.
  std::uint64_t ctrl_len = le(p, 8), diff_len = le(p, 16), new_size = le(p, 24);
  std::string ctrl = unbz(32, ctrl_len, new_size + 4096);
  std::string diff = unbz(32 + ctrl_len, diff_len, new_size + 4096);
  std::string extra = unbz(32 + ctrl_len + diff_len, p.size() - 32 - ctrl_len - diff_len,
                           new_size + 4096);
  std::string raw;
  std::size_t d = 0, e = 0;
  for (std::size_t c = 0; c + 24 <= ctrl.size(); c += 24) {
    // Both formats write the seek as sign and magnitude.
    std::uint64_t x = le(ctrl, c), y = le(ctrl, c + 8);
    // Each control record is followed directly by the bytes it uses, so a reader can go front to
    // back without three open streams. With x = 100 and y = 20 the record takes 24 + 100 + 20 =
    // 144 bytes.
    raw.append(ctrl, c, 24);
    raw.append(diff, d, x);
    raw.append(extra, e, y);
    d += x;
    e += y;
  }
  return raw;
}

// Zips the named top-level entries of `dir` with deflate, as build tools do.
void zip_folder(const fs::path& dir, const std::vector<std::string>& names, const fs::path& zip) {
  // `-C` makes the entry names relative to `dir`, and the order of `names` is the order in the
  // archive.
  std::vector<std::string> argv = {"bsdtar", "--format", "zip", "-cf", zip.string(), "-C",
                                   dir.string()};
  argv.insert(argv.end(), names.begin(), names.end());
  run_tool(argv);
}

}  // namespace

void make_random_file(const fs::path& p, std::uint64_t size, std::uint64_t seed) {
  std::error_code ec;
  // Only the size is compared, so a file of the right size is kept even if it was made from
  // another seed.
  if (fs::exists(p, ec) && fs::file_size(p, ec) == size) return;
  make_file(p, size, seed, Kind::Random);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

fs::path realistic_build_zip(const fs::path& work) {
  const fs::path zip = work / "realistic-build.zip";
  if (fs::exists(zip)) return zip;
  std::fprintf(stderr, "bench: generating the realistic build (once)\n");
  const fs::path tree = work / "realistic-build";
  remove_output(tree);
  make_file(tree / "data" / "textures.pak", 256u << 20, 11, Kind::Random);
  make_file(tree / "data" / "audio.pak", 256u << 20, 12, Kind::Random);
  make_file(tree / "data" / "scripts.bundle", 192u << 20, 13, Kind::Text);
  make_file(tree / "bin" / "game", 24u << 20, 14, Kind::Mixed);
  ::chmod((tree / "bin" / "game").c_str(), 0755);
  Rng sizes{15};
  for (int i = 0; i < 10000; ++i) {
    // 40 and 7 share no factor, so the assets spread over 280 different folders; asset 43 lands in
    // set3/group1.
    fs::path p = tree / "assets" / ("set" + std::to_string(i % 40)) /
                 ("group" + std::to_string(i % 7)) / ("asset" + std::to_string(i) + ".dat");
    // Sizes run from 256 to 16,639 bytes.
    make_file(p, 256 + sizes.next() % (16 << 10), 100 + std::uint64_t(i),
              i % 3 == 0 ? Kind::Random : Kind::Text);
  }
  zip_folder(tree, {"bin", "data", "assets"}, work / "realistic-build.zip.part");
  fs::rename(work / "realistic-build.zip.part", zip);
  remove_output(tree);
  return zip;
}

PatchInputs patch_inputs(const fs::path& work) {
  PatchInputs in{work / "patch-old.bin", work / "patch-new.bin", work / "patch.bsdiff",
                 work / "patch-archive.zip", "data/game.pak"};
  // The archive is the last of these files to appear, so finding it means the others were already
  // written.
  if (fs::exists(in.archive)) return in;
  std::fprintf(stderr, "bench: generating the patch inputs (once)\n");
  make_file(in.old_file, 64u << 20, 7, Kind::Mixed);
  std::string bytes = read_file(in.old_file);
  Rng rng{99};
  // A new build: a few kilobytes changed in every mebibyte, and a little inserted.
  for (std::size_t at = 4096; at + 8192 < bytes.size(); at += 1 << 20) {
    std::string edit(4096, '\0');
    fill_random(edit, rng);
    // The replacement keeps the length, while the 31 bytes inserted after it shift all that
    // follows. Old and new offsets thus drift further apart with each step, and after 64 steps the
    // new file is 1,984 bytes longer.
    bytes.replace(at, edit.size(), edit);
    bytes.insert(at + 6000, "inserted bytes of the new build");
  }
  write_file(in.new_file, bytes);
  run_tool({"bsdiff", in.old_file.string(), in.new_file.string(), in.bsdiff_patch.string()});

  const fs::path stage = work / "patch-stage";
  remove_output(stage);
  fs::create_directories(stage / "data");
  write_file(stage / "data" / "game.pak.patch", bsdiff40_to_raw(read_file(in.bsdiff_patch)));
  write_file(stage / "patch.json",
             R"({"deleted":[],"added":[],"replaced":[],"patched":[{"filepath":"data/game.pak",)"
             R"("hash":"","filetype":"file"}]})");
  zip_folder(stage, {"patch.json", "data"}, work / "patch-archive.zip.part");
  fs::rename(work / "patch-archive.zip.part", in.archive);
  remove_output(stage);
  return in;
}

}  // namespace bench

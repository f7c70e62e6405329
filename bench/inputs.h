#pragma once
// The benchmark's inputs, generated on first use in the work folder and kept for later runs
// (never committed): the download artifact, a realistic game build as a zip, and a 64 MiB file
// with its next version, as a bsdiff patch and as the launcher's patch archive.
#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// Incompressible bytes.
void make_random_file(const std::filesystem::path& p, std::uint64_t size, std::uint64_t seed);

// Two incompressible 256 MiB files, a compressible 192 MiB bundle, a 24 MiB executable and
// 10,000 small assets in folders, zipped (deflate) the way build tools do.
std::filesystem::path realistic_build_zip(const std::filesystem::path& work);

struct PatchInputs {
  std::filesystem::path old_file;     // the installed file, 64 MiB
  std::filesystem::path new_file;     // what it must become
  std::filesystem::path bsdiff_patch; // BSDIFF40, for bspatch
  std::filesystem::path archive;      // patch.json + the raw record stream, zipped
  std::string relative;               // the file's path inside the install folder
};
PatchInputs patch_inputs(const std::filesystem::path& work);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace bench

#pragma once
// The extraction's floor: the files of a build already decompressed, in memory, written by
// threads laid out as the extraction lays them out (zip_extract.cc: up to four threads each
// taking the next file of 1 MiB or more, the other entries in up to four runs in archive order
// of at least 256 entries each, and a file of 16 MiB or more sized at once, its pages brought in
// by three more threads), so what is left is the writing alone.
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct BuildInMemory {
  struct Entry {
    std::filesystem::path rel;
    bool folder = false;
    unsigned mode = 0644;
    std::string data;
  };
  std::vector<Entry> entries;  // in archive order
};

BuildInMemory build_in_memory(const std::filesystem::path& zip);

// Seconds to write every entry below dir.
double write_like_extraction(const BuildInMemory& build, const std::filesystem::path& dir);

}  // namespace bench

// Draws the launcher's mark (a gold ring with a tail on a dark rounded tile, as in the window
// icon) as square PNG files of the requested sizes, for the desktop's icon theme.
//   quill_icongen OUT_DIR SIZE...   writes OUT_DIR/<SIZE>.png
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Coverage of one sample point in the 16-unit design grid of the window icon.
struct Sample {
  bool tile, mark;
};

Sample sample(double u, double v) {
  // The tile's corners are rounded by one unit, as the 16-pixel icon leaves its corners clear.
  double cx = std::clamp(u, 1.0, 15.0), cy = std::clamp(v, 1.0, 15.0);
  bool tile = u >= 0 && u <= 16 && v >= 0 && v <= 16 && std::hypot(u - cx, v - cy) <= 1.0;
  double r = std::hypot(u - 8, v - 8);
  bool ring = r >= 4.1 && r <= 6.5;
  bool tail = u >= 9.5 && v >= 9.5 && u <= 15 && v <= 15 && std::abs(u - v) <= 1.5;
  return {tile, tile && (ring || tail)};
}

std::string draw(int size) {
  constexpr int kSub = 4;  // samples per pixel and axis, for smooth edges
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < size; ++x) {
      int tile = 0, mark = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          double u = (x + (sx + 0.5) / kSub) * 16.0 / size, v = (y + (sy + 0.5) / kSub) * 16.0 / size;
          Sample s = sample(u, v);
          tile += s.tile;
          mark += s.mark;
        }
      double n = kSub * kSub, a = tile / n, m = tile ? mark / static_cast<double>(tile) : 0;
      const double gold[3] = {0xd9, 0xa4, 0x41}, dark[3] = {0x1e, 0x22, 0x30};
      for (int c = 0; c < 3; ++c) raw += static_cast<char>(std::lround(dark[c] + (gold[c] - dark[c]) * m));
      raw += static_cast<char>(std::lround(a * 255));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "bad size %s\n", argv[i]);
      return 2;
    }
    std::ofstream(std::string(argv[1]) + "/" + argv[i] + ".png", std::ios::binary) << draw(size);
  }
  return 0;
}

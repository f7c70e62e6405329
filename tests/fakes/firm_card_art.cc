/*
 * Registers one GET route per art name and size and answers it with a JPEG gradient. A request
 * must pass the bearer check first; then, under one lock, its picture is looked up by path, drawn
 * if absent, copied out and counted. Handlers capture this, so FirmCardArt must stay alive while
 * the server can call them.
 */
#include "fakes/firm_card_art.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "fakes/firm_catalogue.h"
#include "util/base/encoding.h"

namespace quill::fakes {
namespace {

struct Size {
  const char* word;
  int width, height;
};
// The sizes keep the card's 815 x 1110 proportions.
constexpr Size kSizes[] = {{"sm", 204, 278}, {"md", 408, 555}, {"lg", 815, 1110}};

}  // namespace

std::string gradient_jpeg(const std::string& seed, int width, int height) {
  const std::string digest = sha256(seed);
  // The first six digest bytes give two colours of three channels each. The cast keeps bytes above
  // 127 from turning negative, so a channel stays within 40 to 239: byte 250 gives 40 + 50 = 90.
  auto colour = [&](int at, int k) { return 40 + static_cast<unsigned char>(digest[at + k]) % 200; };

  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(std::size_t(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      // 0 at the top left, just under 1 at the bottom right; x 102 of 204 with y 139 of 278 gives
      // 0.5.
      const double t = (double(x) / width + double(y) / height) / 2;
      for (int k = 0; k < 3; ++k)
        row[std::size_t(x) * 3 + k] = static_cast<unsigned char>(colour(0, k) * (1 - t) + colour(3, k) * t);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The library allocates this buffer and settles its size in jpeg_finish_compress, so the copy
  // comes after that call and before free.
  std::string bytes(reinterpret_cast<const char*>(out), out_size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

FirmCardArt::FirmCardArt(std::function<bool(const std::string&)> known_token)
    : known_token_(std::move(known_token)) {}

void FirmCardArt::serve(LoopbackServer& games) {
  for (const std::string& name : firm_catalogue().art_names) {
    for (const Size& size : kSizes) {
      // The server matches decoded paths; the launcher sends the name percent-encoded.
      const std::string path = std::string("/card-art/fluxmoren/") + size.word + "/" + name + ".jpg";
      games.on("GET", path, [this, path, name, size](const RecordedRequest& r, httplib::Response& res) {
        auto h = r.header("authorization");
        if (!h || h->rfind("Bearer ", 0) != 0 || !known_token_(h->substr(7))) {
          res.status = 401;
          return;
        }
        std::string picture;
        {
          // Held while drawing, so two first requests for one path draw it once; the copy lets the
          // response be filled after unlocking.
          std::lock_guard lock(mu_);
          auto it = pictures_.find(path);
          if (it == pictures_.end()) it = pictures_.emplace(path, gradient_jpeg(name, size.width, size.height)).first;
          picture = it->second;
          ++served_;
        }
        res.set_content(picture, "image/jpeg");
      });
    }
  }
}

int FirmCardArt::served() const {
  std::lock_guard lock(mu_);
  return served_;
}

}  // namespace quill::fakes

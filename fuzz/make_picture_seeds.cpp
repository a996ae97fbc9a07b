// Writes the picture seeds kept in fuzz/seeds/picture through the CLI's own writers: PNGs of both
// DV sizes (flat rows, so they stay small) and small PNG and PPM pictures the size check refuses.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Picture.h"

template <class Writer>
void write(const std::string& path, Writer writer) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  const bool ok = writer(f);
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_picture_seeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    for (const auto& size : {std::pair{720, 576}, std::pair{720, 480}, std::pair{1, 1}, std::pair{16, 9}}) {
      const int w = size.first, h = size.second;
      std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) rgb[static_cast<size_t>(y) * w * 3 + x] = static_cast<uint8_t>(y * 5);
      const std::string name = dir + "/" + std::to_string(w) + "x" + std::to_string(h);
      write(name + ".png", [&](FILE* f) { return kotessel::cli::Picture::writePng(f, w, h, rgb.data()); });
      if (w < 100) write(name + ".ppm", [&](FILE* f) { return kotessel::cli::Picture::writePpm(f, w, h, rgb.data()); });
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_picture_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}

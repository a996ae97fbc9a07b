// Writes the picture seeds kept in fuzz/seeds/picture through the CLI's own writers: small PNG and
// PPM pictures of a gradient, one of each size.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Picture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_picture_seeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{16, 9}, std::pair{45, 36}}) {
      std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
      for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
      const std::string name = dir + "/" + std::to_string(w) + "x" + std::to_string(h);
      kotessel::cli::Picture::writePng(name + ".png", w, h, rgb.data());
      kotessel::cli::Picture::writePpm(name + ".ppm", w, h, rgb.data());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_picture_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}

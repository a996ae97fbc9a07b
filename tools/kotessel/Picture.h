// An RGB24 picture with the file formats the CLI reads and writes: PNG through libpng, binary PPM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kotessel::cli {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first

  // Reads a PNG or binary PPM file (by content); throws std::runtime_error with a reason.
  static Picture readFile(const std::string& path);

  // Write width x height RGB24 pixels (a frame converter's buffer, say) to a temporary name and
  // rename, so a failed write leaves no half picture behind.
  static void writePng(const std::string& path, int width, int height, const uint8_t* rgb);
  static void writePpm(const std::string& path, int width, int height, const uint8_t* rgb);
};

}  // namespace kotessel::cli

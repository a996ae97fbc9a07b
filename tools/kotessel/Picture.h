// An RGB24 picture with the file formats the CLI reads and writes: PNG through libpng, binary PPM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kotessel::cli {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first

  // Reads a PNG or binary PPM file (by content) of exactly width x height pixels; any other size
  // is refused from the header, before any pixel is decoded. Throws std::runtime_error
  // naming the file.
  static Picture readFile(const std::string& path, int width, int height);
  // The same into the width x height x 3 bytes at the start of `rgb` (a sample's buffer, so
  // nothing is copied), which holds readRoom(width, height) bytes: the PNG reader works there.
  // On failure `rgb` holds whatever had been decoded.
  static void readFileInto(const std::string& path, int width, int height, uint8_t* rgb);
  static size_t readRoom(int width, int height);

  // Write width x height RGB24 pixels (a frame converter's buffer, say) to `f`; false on any error.
  static bool writePng(FILE* f, int width, int height, const uint8_t* rgb);
  static bool writePpm(FILE* f, int width, int height, const uint8_t* rgb);
  // The PNG file of this picture as bytes, for a document that carries its images; throws
  // std::runtime_error when it cannot be made.
  std::string pngBytes() const;
};

}  // namespace kotessel::cli

// The CLI's PNG writer: its byte layouts on tables, and its files read back pixel for pixel by
// libpng and by Debian's ffmpeg, on pictures that exercise the filter and the deflate stream.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PngEncoder.h"
#include "Process.h"
#include "TempDir.h"

namespace {

using kotessel::cli::FilterRowsUp;
using kotessel::cli::PngEncoder;
using kotessel::cli::PutPngChunk;

TEST(PngEncoder, FiltersEveryRowUpFromTheOneAbove) {
  // Two pixels a row; the second row wraps below zero, the third is the second again.
  const std::vector<uint8_t> rows = {10, 20, 30, 40, 50,  60,  //
                                     9,  20, 31, 0,  255, 61,  //
                                     9,  20, 31, 0,  255, 61};
  const std::vector<uint8_t> expected = {2, 10,  20, 30, 40,  50,  60,  //
                                         2, 255, 0,  1,  216, 205, 1,   //
                                         2, 0,   0,  0,  0,   0,   0};
  std::vector<uint8_t> out(expected.size(), 0xEE);
  FilterRowsUp(rows.data(), 6, 3, out.data());
  EXPECT_EQ(out, expected);
}

TEST(PngEncoder, ChunksCarryLengthTypeDataAndCrc) {
  struct Case {
    const char* type;
    std::vector<uint8_t> data;
    std::vector<uint8_t> expected;
  };
  // The CRCs as zlib computes them: every file's IEND, and the IHDR of a 1x1 8-bit RGB picture.
  const Case cases[] = {
      {"IEND", {}, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}},
      {"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}, {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,    0,    0,    1,   0,
                                                         0, 0, 1, 8,  2,   0,   0,   0,   0x90, 0x77, 0x53, 0xDE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint8_t> out(c.expected.size() + 4, 0xEE);
    EXPECT_EQ(PutPngChunk(out.data(), c.type, c.data.data(), c.data.size()), c.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.expected.size()), c.expected);
    EXPECT_EQ(out.back(), 0xEE) << "written past the chunk";
  }
  // The data already in place, as the encoder deflates it there.
  std::vector<uint8_t> inPlace(13, 0);
  inPlace.insert(inPlace.begin() + 8, cases[1].data.begin(), cases[1].data.end());
  inPlace.resize(25);
  PutPngChunk(inPlace.data(), "IHDR", inPlace.data() + 8, 13);
  EXPECT_EQ(inPlace, cases[1].expected);
}

struct Sample {
  const char* name;
  int width, height;
  std::vector<uint8_t> rgb;
};

// Pictures that reach the deflate stream's corners: one pixel, flat, noise (stored blocks), long
// repeats, a smooth gradient, and the full DV size of each system.
std::vector<Sample> samples() {
  std::mt19937 random(7);
  auto make = [&](const char* name, int w, int h, auto pixel) {
    Sample s{name, w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) s.rgb[(size_t(y) * w + x) * 3 + c] = static_cast<uint8_t>(pixel(x, y, c));
    return s;
  };
  return {
      make("one pixel", 1, 1, [](int, int, int c) { return 40 * c + 7; }),
      make("flat", 64, 3, [](int, int, int) { return 200; }),
      make("noise", 720, 576, [&](int, int, int) { return random(); }),
      make("stripes", 720, 480, [](int x, int y, int c) { return ((x / 3 + y) % 7) * 36 + c; }),
      make("gradient", 720, 576, [](int x, int y, int c) { return (x + 2 * y + 50 * c) / 5; }),
  };
}

std::vector<uint8_t> libpngDecode(std::span<const uint8_t> file, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}

TEST(PngEncoder, FilesDecodeToTheSamePixelsInLibpngAndFfmpeg) {
  kotest::TempDir dir;
  const bool ffmpeg = kotest::HaveProgram("ffmpeg");
  PngEncoder encoder;  // one encoder for all, as each picture worker keeps one
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    const auto file = encoder.encode(s.width, s.height, s.rgb.data());
    ASSERT_GT(file.size(), 8u);
    int w = 0, h = 0;
    EXPECT_TRUE(libpngDecode(file, &w, &h) == s.rgb);
    EXPECT_EQ(w, s.width);
    EXPECT_EQ(h, s.height);
    if (!ffmpeg) continue;
    const std::string path = dir.file("p.png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const auto raw = kotest::RunFfmpeg({"-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(raw.err, "");
    EXPECT_TRUE(raw.out == std::string(s.rgb.begin(), s.rgb.end()));
  }
}

}  // namespace

// The CLI's PNG writer (EncodePlainRgb8Png): its files read back pixel for pixel by libpng and by
// Debian's ffmpeg, on pictures that exercise the filter and the deflate stream.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IsalDeflate.h"
#include "PngRgb8.h"
#include "Process.h"
#include "TempDir.h"

namespace {

using kotessel::cli::EncodePlainRgb8Png;
using kotessel::cli::IsalZlibCompress;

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

std::vector<uint8_t> libpngDecode(const std::vector<uint8_t>& file, int* width, int* height) {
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

TEST(PngWrite, FilesDecodeToTheSamePixelsInLibpngAndFfmpeg) {
  kotest::TempDir dir;
  const bool ffmpeg = kotest::HaveProgram("ffmpeg");
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> file;  // one buffer for all, as each picture worker keeps one
    ASSERT_TRUE(EncodePlainRgb8Png(s.width, s.height, s.rgb.data(), 1, file));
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

TEST(PngWrite, FramesTheStreamWithSignatureHeaderAndEnd) {
  const uint8_t pixel[3] = {7, 47, 87};
  std::vector<uint8_t> file = {0xEE};  // appended to what is there
  ASSERT_TRUE(EncodePlainRgb8Png(1, 1, pixel, 1, file));
  // The CRCs as zlib computes them: the IHDR of a 1x1 8-bit RGB picture, and every file's IEND.
  const std::vector<uint8_t> head = {0xEE, 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',                       //
                                     0,    0,    0,   13,  'I', 'H',  'D',  'R',  0,    0, 0, 1, 0, 0, 0, 1,  //
                                     8,    2,    0,   0,   0,   0x90, 0x77, 0x53, 0xDE};
  const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  ASSERT_GT(file.size(), head.size() + 12 + end.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + head.size()), head);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - end.size(), file.end()), end);
  EXPECT_EQ(std::string(file.begin() + head.size() + 4, file.begin() + head.size() + 8), "IDAT");
}

// The fast deflate's contract: a zlib stream that inflates to the input, or 0 (never a cut stream)
// when the room is too small, so the writer can fall back to libdeflate.
TEST(PngWrite, FastDeflateGivesAWholeStreamOrNothing) {
  std::mt19937 random(11);
  std::vector<uint8_t> noise(300000), runs(300000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>(i / 1000);
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(libdeflate_alloc_decompressor(),
                                                                                        libdeflate_free_decompressor);
  const struct {
    const char* name;
    const std::vector<uint8_t>& in;
    size_t room;
    bool fits;
  } cases[] = {
      {"noise, room for stored blocks", noise, noise.size() + noise.size() / 8 + 1024, true},
      {"noise, no room", noise, noise.size() / 2, false},
      {"runs", runs, runs.size(), true},
      {"runs, a few bytes of room", runs, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.room);
    const size_t n = IsalZlibCompress(c.in.data(), c.in.size(), out.data(), out.size());
    if (!c.fits) {
      EXPECT_EQ(n, 0u);
      continue;
    }
    ASSERT_GT(n, 0u);
    ASSERT_LE(n, c.room);
    std::vector<uint8_t> back(c.in.size());
    size_t got = 0;
    ASSERT_EQ(libdeflate_zlib_decompress(inflater.get(), out.data(), n, back.data(), back.size(), &got),
              LIBDEFLATE_SUCCESS);
    EXPECT_EQ(got, c.in.size());
    EXPECT_TRUE(back == c.in);
  }
}

}  // namespace

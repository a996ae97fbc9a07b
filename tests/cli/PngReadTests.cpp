// PNG reading and writing: the CLI's own kind (8-bit RGB, not interlaced) through libdeflate, every other kind
// through libpng, on a table of PNGs ffmpeg writes, each against ffmpeg's own decode of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "FfmpegClips.h"
#include "Picture.h"
#include "PngRgb8.h"
#include "Process.h"
#include "TempDir.h"

namespace {

using kotessel::cli::Picture;
using kotest::cli::readFile;
using kotest::cli::writeFile;

constexpr int kWidth = 720, kHeight = 576;

// ffmpeg's decode of `png` as RGB24.
std::string FfmpegRgb(const std::string& png) {
  const auto r = kotest::RunFfmpeg({"-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return r.exitCode == 0 ? r.out : "ffmpeg failed: " + r.err;
}

std::string MakePng(const kotest::TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  const std::string path = dir.file(name + ".png");
  std::vector<std::string> all = {
      "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=1,noise=alls=30:allf=t", "-frames:v", "1"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(path);
  const auto r = kotest::RunFfmpeg(all);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return path;
}

bool FastPathTakes(const std::string& path) {
  const std::string bytes = readFile(path);
  if (bytes.size() < 8) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + 8;
  std::vector<uint8_t> rgb(kotessel::cli::PlainRgb8PngRoom(kWidth, kHeight));
  return kotessel::cli::DecodePlainRgb8Png(data, bytes.size() - 8, kWidth, kHeight, rgb.data());
}

std::string ReadPixels(const std::string& path) {
  const Picture p = Picture::readFile(path, kWidth, kHeight);
  return std::string(p.rgb.begin(), p.rgb.end());
}

TEST(PngRead, EveryKindGivesFfmpegsPixels) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  kotest::TempDir dir;
  struct Kind {
    const char* name;
    std::vector<std::string> args;
    bool fast;  // the CLI's own kind, read through libdeflate
  } kinds[] = {
      {"rgb none", {"-pix_fmt", "rgb24", "-pred", "none"}, true},
      {"rgb sub", {"-pix_fmt", "rgb24", "-pred", "sub"}, true},
      {"rgb up", {"-pix_fmt", "rgb24", "-pred", "up"}, true},
      {"rgb avg", {"-pix_fmt", "rgb24", "-pred", "avg"}, true},
      {"rgb paeth", {"-pix_fmt", "rgb24", "-pred", "paeth"}, true},
      {"rgb mixed", {"-pix_fmt", "rgb24", "-pred", "mixed", "-compression_level", "9"}, true},
      {"rgba", {"-pix_fmt", "rgba"}, false},
      {"gray", {"-pix_fmt", "gray"}, false},
      {"palette", {"-pix_fmt", "pal8"}, false},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string png = MakePng(dir, k.name, k.args);
    EXPECT_EQ(FastPathTakes(png), k.fast);
    const std::string want = FfmpegRgb(png);
    ASSERT_EQ(want.size(), static_cast<size_t>(kWidth) * kHeight * 3) << want.substr(0, 200);
    EXPECT_TRUE(ReadPixels(png) == want);
  }

  // The CLI's own PNG, read back as written.
  const Picture source = Picture::readFile(MakePng(dir, "source", {"-pix_fmt", "rgb24"}), kWidth, kHeight);
  const std::string own = dir.file("own.png");
  FILE* f = std::fopen(own.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_TRUE(Picture::writePng(f, kWidth, kHeight, source.rgb.data()));
  std::fclose(f);
  EXPECT_TRUE(FastPathTakes(own));
  const std::string pixels(source.rgb.begin(), source.rgb.end());
  EXPECT_TRUE(ReadPixels(own) == pixels);
  EXPECT_TRUE(FfmpegRgb(own) == pixels) << "another decoder reads the CLI's PNG otherwise";
}

// Each filter undone on rows of lengths around the 16 bytes the "up" filter takes at once, into
// another buffer and in place: pixels filtered by the definitions, every row by one filter, come
// back as they were.
TEST(PngRead, UnfilterUndoesEveryFilterAtAnyRowLength) {
  auto paeth = [](int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  const int bpp = 3, height = 10;
  const size_t lengths[] = {3, 15, 48, 51, 2160};
  for (int k = 0; k < 5; ++k) {
    const size_t rowBytes = lengths[k];
    SCOPED_TRACE(rowBytes);
    std::vector<uint8_t> raw(rowBytes * height), filtered;
    uint32_t seed = 12345;
    for (auto& b : raw) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (int y = 0; y < height; ++y) {
      const int filter = (y + k) % 5;  // each filter on a first row too
      filtered.push_back(static_cast<uint8_t>(filter));
      for (size_t i = 0; i < rowBytes; ++i) {
        const int x = raw[y * rowBytes + i], left = i >= bpp ? raw[y * rowBytes + i - bpp] : 0,
                  up = y > 0 ? raw[(y - 1) * rowBytes + i] : 0,
                  corner = y > 0 && i >= bpp ? raw[(y - 1) * rowBytes + i - bpp] : 0;
        const int predicted[] = {0, left, up, (left + up) / 2, paeth(left, up, corner)};
        filtered.push_back(static_cast<uint8_t>(x - predicted[filter]));
      }
    }
    std::vector<uint8_t> back(raw.size());
    ASSERT_TRUE(kotessel::cli::UnfilterPngRows(filtered.data(), rowBytes, height, bpp, back.data()));
    EXPECT_TRUE(back == raw);
    std::vector<uint8_t> inPlace = filtered;  // as the decoder does it: the rows move down as they are undone
    ASSERT_TRUE(kotessel::cli::UnfilterPngRows(inPlace.data(), rowBytes, height, bpp, inPlace.data()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), inPlace.begin()));
    filtered[0] = 5;
    EXPECT_FALSE(kotessel::cli::UnfilterPngRows(filtered.data(), rowBytes, height, bpp, back.data()));
  }
}

// A damaged file of the CLI's kind is libpng's to judge: refused as before, never half read.
TEST(PngRead, DamageIsLeftToLibpng) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  kotest::TempDir dir;
  const std::string good = readFile(MakePng(dir, "good", {"-pix_fmt", "rgb24", "-pred", "paeth"}));
  const size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  struct Damage {
    const char* name;
    std::string bytes;
  } damages[] = {
      {"a flipped byte in the data",
       good.substr(0, idat + 100) + char(good[idat + 100] ^ 0x40) + good.substr(idat + 101)},
      {"cut short", good.substr(0, good.size() / 2)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = dir.file("bad.png");
    writeFile(path, d.bytes);
    EXPECT_FALSE(FastPathTakes(path));
    EXPECT_THROW(Picture::readFile(path, kWidth, kHeight), std::runtime_error);
  }
}

}  // namespace

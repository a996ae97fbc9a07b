#include <gtest/gtest.h>

#include <vector>

#include "DvDecoder.h"
#include "DvEncoder.h"
#include "TestPicture.h"

using namespace kofw;
using kofw_test::Psnr;
using kofw_test::TestSource;

namespace {

struct Mode {
  const char* what;
  DvSystem system;
  PictureLayout layout;
  const char* ffmpegFormat;
  double minPsnr;  // a little under what ffmpeg's own encoder reaches on the same picture
};
const Mode kModes[] = {
    // Measured: 37.8, 45.9, 27.5 and 34.2 dB; 4:1:1 chroma costs the 525/60 system most.
    {"625/50 RGB24", DvSystem::System625_50, PictureLayout::Rgb24, "rgb24", 37.0},
    {"625/50 YUY2", DvSystem::System625_50, PictureLayout::Yuy2, "yuyv422", 44.0},
    {"525/60 RGB24", DvSystem::System525_60, PictureLayout::Rgb24, "rgb24", 27.0},
    {"525/60 YUY2", DvSystem::System525_60, PictureLayout::Yuy2, "yuyv422", 33.5},
};

std::vector<uint8_t> EncodeOne(const std::vector<uint8_t>& pic, int w, int h, PictureLayout layout, DvSystem system,
                               bool wide = false) {
  DvEncoder enc;
  std::vector<uint8_t> frame(FrameSizeOf(system));
  if (!enc.Encode(pic.data(), w, h, size_t(w) * BytesPerPixel(layout), layout, system, wide, frame.data()))
    frame.clear();
  return frame;
}

}  // namespace

TEST(DvSystem, FrameSignatureAndSystem) {
  std::vector<uint8_t> f(144000, 0);
  f[0] = 0x1F, f[1] = 0x07, f[2] = 0x00, f[3] = 0xBF;
  EXPECT_EQ(SystemOfFrame(f.data(), 144000), DvSystem::System625_50);
  EXPECT_EQ(SystemOfFrame(f.data(), 143999), DvSystem::None);  // cut short
  f[3] = 0x3F;
  EXPECT_EQ(SystemOfFrame(f.data(), 120000), DvSystem::System525_60);
  EXPECT_EQ(SystemOfFrame(f.data(), 119999), DvSystem::None);
  f[3] = 0x3E;
  EXPECT_EQ(SystemOfFrame(f.data(), 144000), DvSystem::None);
  f[3] = 0x3F, f[1] = 0x17;
  EXPECT_EQ(SystemOfFrame(f.data(), 144000), DvSystem::None);
  EXPECT_EQ(SystemOfFrame(nullptr, 144000), DvSystem::None);
  EXPECT_EQ(SystemOfFrame(f.data(), 0), DvSystem::None);
}

TEST(DvCodec, PictureSurvivesEncodeAndDecodeInEveryMode) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.what);
    const int h = HeightOf(m.system);
    std::vector<uint8_t> src = TestSource(720, h, m.ffmpegFormat);
    ASSERT_EQ(src.size(), PictureBytes(m.layout, 720, h)) << "ffmpeg made no test picture";
    std::vector<uint8_t> frame = EncodeOne(src, 720, h, m.layout, m.system);
    ASSERT_EQ(frame.size(), FrameSizeOf(m.system));
    EXPECT_EQ(SystemOfFrame(frame.data(), frame.size()), m.system);

    DvDecoder dec;
    ASSERT_TRUE(dec.Decode(frame.data(), frame.size()));
    EXPECT_EQ(dec.width(), 720);
    EXPECT_EQ(dec.height(), h);
    std::vector<uint8_t> back(src.size());
    ASSERT_TRUE(dec.Render(m.layout, back.data()));
    double psnr = Psnr(src, back);
    RecordProperty(std::string("psnr ") + m.what, std::to_string(psnr));
    EXPECT_GT(psnr, m.minPsnr);
  }
}

TEST(DvCodec, EncoderScalesToTheRequestedSystemAndMarksWidePictures) {
  std::vector<uint8_t> pal = TestSource(720, 576, "rgb24");
  ASSERT_FALSE(pal.empty());
  std::vector<uint8_t> frame = EncodeOne(pal, 720, 576, PictureLayout::Rgb24, DvSystem::System525_60, true);
  ASSERT_EQ(frame.size(), kDvFrameSize525);
  DvDecoder dec;
  ASSERT_TRUE(dec.Decode(frame.data(), frame.size()));
  EXPECT_EQ(dec.height(), 480);
  EXPECT_TRUE(dec.wide());
  frame = EncodeOne(pal, 720, 576, PictureLayout::Rgb24, DvSystem::System625_50, false);
  ASSERT_TRUE(dec.Decode(frame.data(), frame.size()));
  EXPECT_FALSE(dec.wide());
}

TEST(DvCodec, EncoderRefusesWhatItCannotRead) {
  DvEncoder enc;
  std::vector<uint8_t> pic(720 * 576 * 3, 128), out(kDvFrameSize625);
  EXPECT_FALSE(enc.Encode(nullptr, 720, 576, 2160, PictureLayout::Rgb24, DvSystem::System625_50, false, out.data()));
  EXPECT_FALSE(enc.Encode(pic.data(), 0, 576, 2160, PictureLayout::Rgb24, DvSystem::System625_50, false, out.data()));
  EXPECT_FALSE(enc.Encode(pic.data(), 720, 576, 100, PictureLayout::Rgb24, DvSystem::System625_50, false, out.data()));
  EXPECT_FALSE(enc.Encode(pic.data(), 720, 576, 2160, PictureLayout::None, DvSystem::System625_50, false, out.data()));
  EXPECT_FALSE(enc.Encode(pic.data(), 720, 576, 2160, PictureLayout::Rgb24, DvSystem::None, false, out.data()));
  EXPECT_TRUE(enc.Encode(pic.data(), 720, 576, 2160, PictureLayout::Rgb24, DvSystem::System625_50, false, out.data()));
}

TEST(DvCodec, DecoderGivesNothingForFramesThatAreNotWhole) {
  std::vector<uint8_t> src = TestSource(720, 576, "rgb24");
  ASSERT_FALSE(src.empty());
  std::vector<uint8_t> good = EncodeOne(src, 720, 576, PictureLayout::Rgb24, DvSystem::System625_50);
  ASSERT_EQ(good.size(), kDvFrameSize625);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t size;
  };
  std::vector<uint8_t> badSig = good;
  badSig[0] = 0x00;
  std::vector<Case> cases = {
      {"empty", {}, 0},
      {"cut short", good, 100000},
      {"one byte short", good, kDvFrameSize625 - 1},
      {"no signature", badSig, kDvFrameSize625},
      {"zeros", std::vector<uint8_t>(kDvFrameSize625, 0), kDvFrameSize625},
  };
  DvDecoder dec;
  std::vector<uint8_t> pic(720 * 576 * 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dec.Decode(good.data(), good.size()));  // a picture is pending before each case
    EXPECT_FALSE(dec.Decode(c.bytes.empty() ? nullptr : c.bytes.data(), c.size));
    EXPECT_FALSE(dec.Render(PictureLayout::Rgb24, pic.data())) << "stale picture kept";
  }
  // A frame whose header survived but whose other blocks are garbage decodes with concealment
  // and must not crash; its picture has the frame's size.
  std::vector<uint8_t> garbage = good;
  for (size_t i = 80 * 6; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 2654435761u >> 13);
  if (dec.Decode(garbage.data(), garbage.size())) {
    EXPECT_EQ(dec.height(), 576);
  }
}

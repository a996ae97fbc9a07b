// The picture position of every video DIF block: a table of hand-worked cases, and a second
// opinion from libdv's decoder, which moves exactly the macroblock whose DC coefficient changed.
#include <gtest/gtest.h>

#include <libdv/dv.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "FfmpegClips.h"
#include "Process.h"
#include "TempDir.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDamage.h"
#include "dvmeta/MacroblockMap.h"
#include "dvsynth/DvSynth.h"

namespace {

using dvmeta::MacroblockRect;
using dvmeta::PictureRect;
using dvmeta::VideoBlockIndex;
using dvmeta::VideoSampling;

struct Case {
  const char* name;
  int sequence, v, sequences;  // v: video block number
  VideoSampling sampling;
  PictureRect rect;
};

TEST(MacroblockMap, HandWorkedPositions) {
  const Case cases[] = {
      // Video block 0 is macroblock 0 of segment 0: superblock row i+2, column 2.
      {"625 4:2:0 first", 0, 0, 12, VideoSampling::k420, {288, 96, 16, 16}},
      {"625 4:2:0 q=3 top left", 0, 3, 12, VideoSampling::k420, {0, 0, 16, 16}},
      {"625 4:2:0 row wraps", 11, 1, 12, VideoSampling::k420, {144, 240, 16, 16}},
      // Segment 3 starts the second macroblock column, which runs upwards.
      {"625 4:2:0 k=3 runs up", 0, 18, 12, VideoSampling::k420, {16, 32, 16, 16}},
      {"525 4:1:1 first", 0, 0, 10, VideoSampling::k411, {288, 96, 32, 8}},
      {"525 4:1:1 q=3 top left", 0, 3, 10, VideoSampling::k411, {0, 0, 32, 8}},
      {"525 4:1:1 row wraps", 9, 1, 10, VideoSampling::k411, {128, 264, 32, 8}},
      // Odd superblock columns start three macroblocks down, in the half column they share.
      {"525 4:1:1 odd column", 0, 1, 10, VideoSampling::k411, {128, 312, 32, 8}},
      // The last column of superblock 4: 16x16 macroblocks at x 704.
      {"525 4:1:1 right edge", 0, 134, 10, VideoSampling::k411, {704, 224, 16, 16}},
      {"625 4:1:1 right edge", 11, 134, 12, VideoSampling::k411, {704, 176, 16, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = MacroblockRect(c.sequence, c.v, c.sequences, c.sampling);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::make_tuple(r->x, r->y, r->width, r->height),
              std::make_tuple(c.rect.x, c.rect.y, c.rect.width, c.rect.height));
  }
  EXPECT_FALSE(MacroblockRect(0, 135, 12, VideoSampling::k420)) << "past the video blocks";
  EXPECT_FALSE(MacroblockRect(10, 0, 10, VideoSampling::k411)) << "sequence past the frame";
  EXPECT_FALSE(MacroblockRect(0, 0, 11, VideoSampling::k411)) << "no such frame";
}

// Every layout tiles the picture: each pixel is covered by exactly one macroblock.
TEST(MacroblockMap, EveryLayoutTilesThePicture) {
  const std::tuple<const char*, int, VideoSampling> layouts[] = {{"525 4:1:1", 10, VideoSampling::k411},
                                                                 {"625 4:2:0", 12, VideoSampling::k420},
                                                                 {"625 4:1:1", 12, VideoSampling::k411}};
  for (const auto& [name, sequences, sampling] : layouts) {
    SCOPED_TRACE(name);
    const int height = sequences * 48;
    std::vector<int> cover(static_cast<size_t>(kotessel::dvformat::kWidth) * height);
    for (int s = 0; s < sequences; ++s)
      for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v)
        if (auto r = MacroblockRect(s, v, sequences, sampling)) {
          ASSERT_GE(r->x, 0);
          ASSERT_LE(r->x + r->width, kotessel::dvformat::kWidth);
          ASSERT_LE(r->y + r->height, height);
          for (int y = r->y; y < r->y + r->height; ++y)
            for (int x = r->x; x < r->x + r->width; ++x)
              ++cover[static_cast<size_t>(y) * kotessel::dvformat::kWidth + x];
        }
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), static_cast<long>(cover.size()));
  }
}

struct Decoder {
  Decoder() : dv(dv_decoder_new(0, 0, 0)) { dv->quality = DV_QUALITY_BEST; }
  ~Decoder() { dv_decoder_free(dv); }
  std::vector<uint8_t> rgb(const std::vector<uint8_t>& frame) {
    dv_parse_header(dv, frame.data());
    std::vector<uint8_t> out(static_cast<size_t>(kotessel::dvformat::kWidth) * dv->height * 3);
    uint8_t* planes[3] = {out.data(), nullptr, nullptr};
    int pitches[3] = {kotessel::dvformat::kWidth * 3, 0, 0};
    dv_decode_full_frame(dv, frame.data(), e_dv_color_rgb, planes, pitches);
    return out;
  }
  dv_decoder_t* dv;
};

// Flips the top bit of the DC coefficient of the first luminance block (the first payload byte):
// the decoder's picture changes in that block only, which lies inside the macroblock.
void ExpectDecoderAgrees(const std::vector<uint8_t>& frame, VideoSampling sampling) {
  Decoder decoder;
  const auto clean = decoder.rgb(frame);
  const int height = decoder.dv->height;
  const int sequences = kotessel::dvformat::SequencesForFrameSize(static_cast<int>(frame.size()));
  ASSERT_EQ(decoder.dv->sampling, sampling == VideoSampling::k420 ? e_dv_sample_420 : e_dv_sample_411);
  // Every block of two sequences (each segment and position) and every fourth of the rest.
  int checked = 0;
  for (int s = 0; s < sequences; ++s)
    for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) {
      const auto r = MacroblockRect(s, v, sequences, sampling);
      ASSERT_TRUE(r);
      if (s > 1 && v % 4 != s % 4) continue;
      SCOPED_TRACE(testing::Message() << "sequence " << s << " video block " << v);
      auto damaged = frame;
      damaged[kotessel::dvformat::BlockOffset(s, VideoBlockIndex(v)) + 4] ^= 0x80;
      const auto picture = decoder.rgb(damaged);
      int x0 = kotessel::dvformat::kWidth, y0 = height, x1 = -1, y1 = -1;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < kotessel::dvformat::kWidth; ++x) {
          const size_t at = (static_cast<size_t>(y) * kotessel::dvformat::kWidth + x) * 3;
          if (std::equal(&picture[at], &picture[at] + 3, &clean[at])) continue;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      ASSERT_GE(x1, 0) << "the picture did not change";
      EXPECT_GE(x0, r->x);
      EXPECT_LT(x0, r->x + 8) << "the first luminance block is the macroblock's left one";
      EXPECT_GE(y0, r->y);
      EXPECT_LT(x1, r->x + r->width);
      EXPECT_LT(y1, r->y + r->height);
      ++checked;
    }
  EXPECT_GT(checked, 500);
}

std::vector<uint8_t> SynthFrame(dvsynth::TvSystem system) {
  dvsynth::ClipOptions o;
  o.system = system;
  o.picture = dvsynth::PictureKind::StillPattern;
  dvsynth::Synthesizer synth(o);
  std::vector<uint8_t> frame(synth.frameSize());
  synth.Encode(frame.data());
  return frame;
}

TEST(MacroblockMap, DecoderAgrees525And625) {
  {
    SCOPED_TRACE("525 4:1:1");
    ExpectDecoderAgrees(SynthFrame(dvsynth::TvSystem::k525_60), VideoSampling::k411);
  }
  {
    SCOPED_TRACE("625 4:2:0");
    ExpectDecoderAgrees(SynthFrame(dvsynth::TvSystem::k625_50), VideoSampling::k420);
  }
}

TEST(MacroblockMap, DecoderAgrees625With411) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  kotest::TempDir dir;
  const std::string path = dir.file("pal411.dv");
  ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal411, 1, path), "");
  std::vector<uint8_t> frame(kotessel::dvformat::kFrameSize625);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  ASSERT_TRUE(f && std::fread(frame.data(), 1, frame.size(), f.get()) == frame.size());
  ExpectDecoderAgrees(frame, VideoSampling::k411);
}

}  // namespace

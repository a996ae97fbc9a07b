#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "FfmpegClips.h"
#include "FileBytes.h"
#include "Process.h"
#include "TempDir.h"
#include "dvformat/AudioSamples.h"
#include "dvformat/DVFamily.h"
#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"

using namespace kotessel::dvformat;

namespace {

// A 625/50 frame with one VAUX source pack whose third data byte is `pc3`.
std::vector<uint8_t> FrameWithStype(uint8_t pc3, size_t size = kFrameSize625) {
  std::vector<uint8_t> f(size, 0xFF);
  const uint8_t header[4] = {0x1F, 0x07, 0x00, 0xBF};
  std::copy(header, header + 4, f.begin());
  uint8_t* pack = f.data() + BlockOffset(0, 5) + kDifIdSize + 9 * kPackSize;
  pack[0] = kPackVauxSource;
  pack[3] = pc3;
  return f;
}

}  // namespace

TEST(DvFamily, VauxSourceTypeAndSecondChannel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    int stype;
    DvFamily family;
  };
  std::vector<uint8_t> dv50Layout = FrameWithStype(0xE0, 2 * kFrameSize625);
  const uint8_t second[4] = {0x1F, 0x0F, 0x00, 0xBF};  // sequence 0 of channel 1
  std::copy(second, second + 4, dv50Layout.begin() + kFrameSize625);
  std::vector<uint8_t> twoFrames = FrameWithStype(0xE0, kFrameSize625 + 80);
  const uint8_t next[4] = {0x1F, 0x07, 0x00, 0xBF};  // the next DV25 frame
  std::copy(next, next + 4, twoFrames.begin() + kFrameSize625);
  const Case cases[] = {
      {"DV25 (STYPE 0)", FrameWithStype(0xE0), 0, DvFamily::Dv25},
      {"field left unset", FrameWithStype(0xFF), 0x1F, DvFamily::Dv25},
      {"50 Mb/s", FrameWithStype(0xE4), 4, DvFamily::Dv50},
      {"1080 lines", FrameWithStype(0xF4), 0x14, DvFamily::Hd},
      {"720 lines", FrameWithStype(0xD8), 0x18, DvFamily::Hd},
      {"no VAUX source pack", std::vector<uint8_t>(kFrameSize625, 0xFF), -1, DvFamily::Dv25},
      {"too short for the VAUX blocks", std::vector<uint8_t>(400, 0xFF), -1, DvFamily::Dv25},
      {"second DIF channel after the first", dv50Layout, 0, DvFamily::Dv50},
      {"next DV25 frame after the first", twoFrames, 0, DvFamily::Dv25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VauxSourceStype(c.frame.data(), c.frame.size()), c.stype);
    EXPECT_EQ(FamilyOfFrame(c.frame.data(), c.frame.size()), c.family);
  }
  for (auto system : {dvsynth::TvSystem::k525_60, dvsynth::TvSystem::k625_50}) {
    dvsynth::ClipOptions options;
    options.system = system;
    const dvsynth::Clip clip = dvsynth::MakeClip(options, 2);
    EXPECT_EQ(FamilyOfFrame(clip.bytes.data(), clip.bytes.size()), DvFamily::Dv25);
  }
}

// What ffmpeg writes of each family, read whole frame or first DV25-sized slice.
TEST(DvFamily, FfmpegFilesOfEveryFamily) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  using kotest::FfmpegDv;
  const struct {
    FfmpegDv kind;
    size_t frameSize;
    DvFamily family;
  } cases[] = {
      {FfmpegDv::Ntsc, 120000, DvFamily::Dv25},     {FfmpegDv::Pal, 144000, DvFamily::Dv25},
      {FfmpegDv::Pal411, 144000, DvFamily::Dv25},   {FfmpegDv::Dv50Pal, 288000, DvFamily::Dv50},
      {FfmpegDv::Dv50Ntsc, 240000, DvFamily::Dv50}, {FfmpegDv::Hd1080i50, 576000, DvFamily::Hd},
      {FfmpegDv::Hd1080i60, 480000, DvFamily::Hd},  {FfmpegDv::Hd720p60, 240000, DvFamily::Hd},
  };
  kotest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(kotest::FfmpegDvName(c.kind));
    const std::string path = dir.file("clip.dv");
    ASSERT_EQ(kotest::MakeFfmpegDv(c.kind, 2, path), "");
    const std::vector<uint8_t> file = kotest::ReadFileBytes(path);
    ASSERT_EQ(file.size() % c.frameSize, 0u);
    EXPECT_EQ(FamilyOfFrame(file.data(), c.frameSize), c.family);
    const size_t dv25 = FrameSizeForDsf(file[3]);
    EXPECT_EQ(FamilyOfFrame(file.data(), dv25), c.family);
  }
}

TEST(NominalSamples, PerSystemAndRate) {
  // 625/50: rate / 25 whatever came before.
  for (int64_t before : {0, 7, 123456})
    for (int64_t drift : {-3, 0, 5}) {
      EXPECT_EQ(NominalSamples(true, 48000, before, before * 1920 + drift), 1920);
      EXPECT_EQ(NominalSamples(true, 44100, before, before * 1764 + drift), 1764);
      EXPECT_EQ(NominalSamples(true, 32000, before, before * 1280 + drift), 1280);
    }
  EXPECT_EQ(NominalSamples(true, 22050, 0, 0), 0);
  EXPECT_EQ(NominalSampleTotal(true, 48000, 3), 5760);

  // 525/60 at 48 kHz: a stream that follows the locked sequence is continued exactly.
  const int locked[10] = {1600, 1602, 1602, 1602, 1602, 1600, 1602, 1602, 1602, 1602};
  int64_t total = 0;
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(NominalSamples(false, 48000, n, total), locked[n]);
    total += locked[n];
    EXPECT_EQ(NominalSampleTotal(false, 48000, n + 1), total);
  }
  EXPECT_EQ(NominalSampleTotal(false, 48000, 30000), 30000LL * 8008 / 5);

  // Other rates: the total stays within one sample of frames x rate x 1001 / 30000.
  for (int rate : {44100, 32000}) {
    SCOPED_TRACE(rate);
    int64_t sum = 0;
    for (int n = 0; n < 3000; ++n) {
      sum += NominalSamples(false, rate, n, sum);
      const double ideal = (n + 1) * (rate * 1001.0 / 30000.0);
      ASSERT_LT(std::abs(sum - ideal), 1.0) << n;
    }
  }
  // A stream that drifted is pulled back, never by more than two samples a frame.
  EXPECT_EQ(NominalSamples(false, 48000, 5, 8008 + 40), 1599);
  EXPECT_EQ(NominalSamples(false, 48000, 5, 8008 - 40), 1604);
}

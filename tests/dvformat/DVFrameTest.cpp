#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"

using namespace kotessel::dvformat;

TEST(DVFrame, HeaderSignatureChecksBytesZeroToTwoAndLowNibbleOfThree) {
  struct Case {
    uint8_t bytes[4];
    size_t size;
    bool signature;
  } cases[] = {
      {{0x1F, 0x07, 0x00, 0xBF}, 4, true},   // 625/50
      {{0x1F, 0x07, 0x00, 0x3F}, 4, true},   // 525/60
      {{0x1F, 0x07, 0x00, 0x0F}, 4, true},   // high bits of byte 3 are not examined
      {{0x1F, 0x07, 0x00, 0xBE}, 4, false},  // low nibble not all ones
      {{0x1F, 0x07, 0x00, 0x37}, 4, false}, {{0x1E, 0x07, 0x00, 0xBF}, 4, false},
      {{0x1F, 0x17, 0x00, 0xBF}, 4, false},  // DIF sequence 1
      {{0x1F, 0x07, 0x01, 0xBF}, 4, false},  // block 1
      {{0x1F, 0x07, 0x00, 0xBF}, 3, false},  // too short to tell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' ' << int(c.bytes[2])
                                    << ' ' << int(c.bytes[3]) << " size " << c.size);
    EXPECT_EQ(HasHeaderSignature(c.bytes, c.size), c.signature);
  }
  EXPECT_FALSE(HasHeaderSignature(nullptr, 4));
}

TEST(DVFrame, DsfBitChoosesTheSystem) {
  EXPECT_TRUE(IsDsf625(0xBF));
  EXPECT_FALSE(IsDsf625(0x3F));
  EXPECT_EQ(FrameSizeForDsf(0xBF), 144000);
  EXPECT_EQ(FrameSizeForDsf(0x3F), 120000);
  EXPECT_EQ(FrameRateForFrameSize(120000), 29.97002997002997);
  EXPECT_EQ(FrameRateForFrameSize(144000), 25.0);
}

// The reader takes a file's system from where the second frame's header lies, the writer a
// frame's from its size and the header of DIF sequence 10: both outweigh a damaged DSF bit.
TEST(DVFrame, LayoutOutweighsADamagedDsfBit) {
  const uint8_t pal[4] = {0x1F, 0x07, 0x00, 0xBF}, ntsc[4] = {0x1F, 0x07, 0x00, 0x3F};
  const uint8_t video[4] = {0x95, 0x27, 0x11, 0x00}, seq10[4] = {0x1F, 0xA7, 0x00, 0xBF};
  struct Case {
    const char* name;
    const uint8_t* first;
    const uint8_t* at525;
    const uint8_t* at625;
    bool is625;
  } cases[] = {
      {"625/50", pal, seq10, pal, true},
      {"625/50 with DSF cleared", ntsc, seq10, pal, true},
      {"525/60", ntsc, ntsc, video, false},
      {"525/60 with DSF set", pal, ntsc, video, false},
      {"one 625/50 frame", pal, seq10, nullptr, true},
      {"one 625/50 frame with DSF cleared", ntsc, seq10, nullptr, true},
      {"one 525/60 frame with DSF set: nothing outweighs it", pal, nullptr, nullptr, true},
      {"headers at both offsets: the DSF bit decides", ntsc, ntsc, pal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayoutIs625(c.first, c.at525, c.at625), c.is625);
  }
  // One frame in a buffer: exactly a 525/60 frame is one whatever the bit says.
  std::vector<uint8_t> frame(144000, 0);
  std::copy(pal, pal + 4, frame.begin());
  EXPECT_FALSE(FrameIs625(frame.data(), 120000));
  EXPECT_TRUE(FrameIs625(frame.data(), 144000));  // no layout: the bit
  EXPECT_TRUE(FrameIs625(frame.data(), 143999));
  frame[3] = 0x3F;
  std::copy(seq10, seq10 + 4, frame.begin() + 120000);
  EXPECT_TRUE(FrameIs625(frame.data(), 144000));
}

// The offsets are where real frames carry the packs: check them against the encoder's output.
TEST(DVFrame, PackOffsetsMatchEncodedFrames) {
  for (auto system : {dvsynth::TvSystem::k525_60, dvsynth::TvSystem::k625_50}) {
    dvsynth::ClipOptions options;
    options.system = system;
    options.picture = dvsynth::PictureKind::StillPattern;
    const auto clip = dvsynth::MakeClip(options, 1);
    const uint8_t* f = clip.frame(0);
    SCOPED_TRACE(clip.frameSize);
    EXPECT_EQ(clip.frameSize, system == dvsynth::TvSystem::k625_50 ? kFrameSize625 : kFrameSize525);
    EXPECT_TRUE(HasHeaderSignature(f, clip.frameSize));
    EXPECT_EQ(FrameSizeForDsf(f[3]), clip.frameSize);
    EXPECT_EQ(f[kAauxSourcePackOffset], kPackAauxSource);
    EXPECT_EQ(f[kAauxSourceControlPackOffset], kPackAauxSourceControl);
    EXPECT_EQ(f[kAauxSourcePackOffset - kDifIdSize] >> 5, 3) << "audio section type";
    EXPECT_LE(clip.frameSize, kFrameBufferSize);
  }
}

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dvfile/DvHeader.h"

namespace kotessel::dvfile {
namespace {

void PutHeader(std::vector<uint8_t>& buf, size_t at, uint8_t byte3) {
  buf[at] = 0x1F;
  buf[at + 1] = 0x07;
  buf[at + 2] = 0x00;
  buf[at + 3] = byte3;
}

TEST(Probe, SecondHeaderWhereTheFirstFramesSystemPutsIt) {
  struct Case {
    const char* name;
    size_t count;
    uint8_t first3;
    size_t secondAt;
    bool dv;
  } cases[] = {
      {"two 525/60 frames", kProbeBytes, 0x3F, 120000, true},
      {"625/50 frame and the next header", kProbeBytes, 0xBF, 144000, true},
      {"625/50 header, second header at the 525/60 offset", kProbeBytes, 0xBF, 120000, false},
      {"525/60 header, second header at the 625/50 offset", kProbeBytes, 0x3F, 144000, false},
      {"one byte short", kProbeBytes - 1, 0x3F, 120000, false},
      {"one 525/60 frame only", 120000, 0x3F, 120000, false},
      {"bad first header", kProbeBytes, 0x30, 120000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(kProbeBytes + 16, 0);
    PutHeader(buf, 0, c.first3);
    PutHeader(buf, c.secondAt, 0x3F);
    EXPECT_EQ(ProbeLooksLikeDv(buf.data(), c.count), c.dv);
  }
}

TEST(Probe, ExtensionIsCaseSensitive) {
  EXPECT_TRUE(IsDvExtension(u".dv"));
  for (const char16_t* ext : {u".DV", u".Dv", u".dV", u".dvx", u"dv", u".avi", u""}) {
    EXPECT_FALSE(IsDvExtension(ext));
  }
}

TEST(FrameFitsFile, FirstFrameFixesTheSystemLaterOnesMustMatchIt) {
  const uint8_t pal[4] = {0x1F, 0x07, 0x00, 0xBF}, ntsc[4] = {0x1F, 0x07, 0x00, 0x3F};
  struct Case {
    const char* name;
    const uint8_t* header;
    int64_t size;
    bool fixed, fileIsPal, fits;
  } cases[] = {
      {"first 625/50", pal, 144000, false, false, true},
      {"first 525/60", ntsc, 120000, false, false, true},
      {"first 625/50 header, 525/60 size", pal, 120000, false, false, false},
      {"625/50 file, 625/50 frame", pal, 144000, true, true, true},
      {"625/50 file, DSF cleared", ntsc, 144000, true, true, true},
      {"625/50 file, 525/60 frame", ntsc, 120000, true, true, false},
      {"525/60 file, 525/60 frame", ntsc, 120000, true, false, true},
      {"525/60 file, DSF set", pal, 120000, true, false, true},
      {"525/60 file, 625/50 frame", pal, 144000, true, false, false},
      {"525/60 file, short frame", ntsc, 119999, true, false, false},
      {"no bytes", nullptr, 144000, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameFitsFile(c.header, c.size, c.fixed, c.fileIsPal), c.fits);
  }
}

TEST(SystemOfFile, TheSecondFramesHeaderOutweighsADamagedDsfBit) {
  const uint8_t pal[4] = {0x1F, 0x07, 0x00, 0xBF}, ntsc[4] = {0x1F, 0x07, 0x00, 0x3F};
  const uint8_t video[4] = {0x95, 0x27, 0x11, 0x00}, seq10[4] = {0x1F, 0xA7, 0x00, 0xBF};
  struct Case {
    const char* name;
    const uint8_t* first;
    const uint8_t* at525;
    const uint8_t* at625;
    bool isPal;
  } cases[] = {
      {"625/50", pal, seq10, pal, true},
      {"625/50 with DSF cleared", ntsc, seq10, pal, true},
      {"525/60", ntsc, ntsc, video, false},
      {"525/60 with DSF set", pal, ntsc, video, false},
      {"one 625/50 frame", pal, seq10, nullptr, true},
      {"one 525/60 frame with DSF set: nothing outweighs it", pal, nullptr, nullptr, true},
      {"headers at both offsets: the DSF bit decides", ntsc, ntsc, pal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemIsPal(c.first, c.at525, c.at625), c.isPal);
  }
}

TEST(FrameOffset, SixtyFourBitProduct) {
  EXPECT_EQ(FrameOffset(0, 144000), 0);
  EXPECT_EQ(FrameOffset(3, 120000), 360000);
  EXPECT_EQ(FrameOffset(20000, 144000), 2880000000LL);  // past 2^31
}

}  // namespace
}  // namespace kotessel::dvfile

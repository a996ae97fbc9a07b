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

// Frames as the reader hands them out: a 625/50 frame continues past 120000 with the header of
// DIF sequence 10, so a cleared DSF bit does not make it a 525/60 frame, nor a set one a 120000-byte
// buffer a 625/50 frame.
TEST(FrameFitsFile, TheFramesSizeAndLayoutFixTheSystemNotItsDsfBitAlone) {
  auto frame = [](size_t size, uint8_t byte3, bool sequence10) {
    std::vector<uint8_t> f(size, 0);
    PutHeader(f, 0, byte3);
    if (sequence10) {
      PutHeader(f, 120000, byte3);
      f[120001] = 0xA7;  // DIF sequence 10
    }
    return f;
  };
  const auto pal = frame(144000, 0xBF, true), palCleared = frame(144000, 0x3F, true);
  const auto ntsc = frame(120000, 0x3F, false), ntscSet = frame(120000, 0xBF, false);
  const auto palNoLayout = frame(144000, 0x3F, false), bigNtscSet = frame(144000, 0xBF, false);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* frame;
    int64_t size;
    bool fixed, fileIsPal, fits;
  } cases[] = {
      {"first 625/50", &pal, 144000, false, false, true},
      {"first 525/60", &ntsc, 120000, false, false, true},
      {"first 625/50 with DSF cleared", &palCleared, 144000, false, false, true},
      {"first 525/60 with DSF set", &ntscSet, 120000, false, false, true},
      {"first of 144000 bytes, DSF set, no layout", &bigNtscSet, 144000, false, false, true},
      {"625/50 file, 625/50 frame", &pal, 144000, true, true, true},
      {"625/50 file, DSF cleared", &palCleared, 144000, true, true, true},
      {"625/50 file, DSF cleared and no layout", &palNoLayout, 144000, true, true, true},
      {"625/50 file, 525/60 frame", &ntsc, 120000, true, true, false},
      {"525/60 file, 525/60 frame", &ntsc, 120000, true, false, true},
      {"525/60 file, DSF set", &ntscSet, 120000, true, false, true},
      {"525/60 file, 625/50 frame", &pal, 144000, true, false, false},
      {"525/60 file, 625/50 frame with DSF cleared", &palCleared, 144000, true, false, false},
      {"525/60 file, short frame", &ntsc, 119999, true, false, false},
      {"first frame short", &ntsc, 119999, false, false, false},
      {"no bytes", nullptr, 144000, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameFitsFile(c.frame ? c.frame->data() : nullptr, c.size, c.fixed, c.fileIsPal), c.fits);
  }
}

TEST(FrameOffset, SixtyFourBitProduct) {
  EXPECT_EQ(FrameOffset(0, 144000), 0);
  EXPECT_EQ(FrameOffset(3, 120000), 360000);
  EXPECT_EQ(FrameOffset(20000, 144000), 2880000000LL);  // past 2^31
}

}  // namespace
}  // namespace kotessel::dvfile

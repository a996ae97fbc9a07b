// The header stamp and the header signature the file object writes and tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dvformat/DVFrame.h"
#include "dvformat/HeaderStamp.h"

namespace kotessel::dvformat {
namespace {

TEST(Signature, FixedBytesAndLowNibbleOfByteThree) {
  struct Case {
    uint8_t b[4];
    bool match;
  } cases[] = {
      {{0x1F, 0x07, 0x00, 0x3F}, true},  {{0x1F, 0x07, 0x00, 0xBF}, true},  {{0x1F, 0x07, 0x00, 0x0F}, true},
      {{0x1F, 0x07, 0x00, 0x3E}, false}, {{0x1F, 0x07, 0x01, 0x3F}, false}, {{0x1F, 0x17, 0x00, 0x3F}, false},
      {{0x3F, 0x07, 0x00, 0x3F}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.b[0]) << ' ' << int(c.b[1]) << ' ' << int(c.b[2]) << ' '
                                    << int(c.b[3]));
    EXPECT_EQ(HasHeaderSignature(c.b, sizeof c.b), c.match);
  }
  const uint8_t pal[4] = {0x1F, 0x07, 0x00, 0xBF}, ntsc[4] = {0x1F, 0x07, 0x00, 0x3F};
  EXPECT_TRUE(IsDsf625(pal[3]));
  EXPECT_FALSE(IsDsf625(ntsc[3]));
  EXPECT_EQ(WithDsf(ntsc[3], true), 0xBF);
  EXPECT_EQ(WithDsf(pal[3], false), 0x3F);
}

TEST(HeaderStamp, EightBytesBySystemRestUntouched) {
  const uint8_t pal[8] = {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78};
  const uint8_t ntsc[8] = {0x1F, 0x07, 0x00, 0x3F, 0x78, 0x78, 0x78, 0x78};
  for (bool isPal : {true, false}) {
    SCOPED_TRACE(isPal ? "625/50" : "525/60");
    std::vector<uint8_t> frame(16, 0xAB);
    frame[4] = 0x7D;  // a non-zero application ID is overwritten
    ApplyHeaderStamp(frame.data(), isPal);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 8),
              std::vector<uint8_t>(isPal ? pal : ntsc, (isPal ? pal : ntsc) + 8));
    for (size_t i = 8; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0xAB) << i;
  }
}

TEST(HeaderStamp, HostFramesKeepTheirApplicationIds) {
  struct Case {
    const char* name;
    uint8_t in[8];
    bool isPal;
    uint8_t out[8];
  } cases[] = {
      {"ffmpeg 525/60",
       {0x1F, 0x07, 0x00, 0x3F, 0xF9, 0x79, 0x79, 0x79},
       false,
       {0x1F, 0x07, 0x00, 0x3F, 0x79, 0x79, 0x79, 0x79}},
      {"ffmpeg 625/50 4:1:1",
       {0x1F, 0x07, 0x00, 0xBF, 0xF9, 0x79, 0x79, 0x79},
       true,
       {0x1F, 0x07, 0x00, 0xBF, 0x69, 0x79, 0x79, 0x79}},
      {"ffmpeg 625/50 4:2:0",
       {0x1F, 0x07, 0x00, 0xBF, 0xF8, 0x78, 0x78, 0x78},
       true,
       {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78}},
      {"every ID bit set, flags stamped",
       {0x1F, 0x07, 0x00, 0xBF, 0x07, 0xFF, 0x87, 0x0F},
       true,
       {0x1F, 0x07, 0x00, 0xBF, 0x6F, 0x7F, 0x7F, 0x7F}},
      {"DSF damaged: the file's system is stamped",
       {0x1F, 0x07, 0x00, 0x3F, 0xF9, 0x79, 0x79, 0x79},
       true,
       {0x1F, 0x07, 0x00, 0xBF, 0x69, 0x79, 0x79, 0x79}},
      {"no DV header: the whole stamp",
       {0x00, 0x00, 0x00, 0x00, 0x07, 0x07, 0x07, 0x07},
       false,
       {0x1F, 0x07, 0x00, 0x3F, 0x78, 0x78, 0x78, 0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame(c.in, c.in + 8);
    frame.resize(16, 0xAB);
    ApplyHostHeaderStamp(frame.data(), c.isPal);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 8), std::vector<uint8_t>(c.out, c.out + 8));
    for (size_t i = 8; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0xAB) << i;
  }
}

}  // namespace
}  // namespace kotessel::dvformat

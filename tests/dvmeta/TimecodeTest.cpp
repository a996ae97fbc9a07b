#include <gtest/gtest.h>

#include <string>

#include "dvmeta/Timecode.h"

namespace {

using dvmeta::Timecode;

struct CountCase {
  int64_t frames;
  bool is625, dropFrame;
  const char* text;
};

// Frame counts and their timecodes in each count, both ways; drop-frame across the minutes it
// skips and the tenth minutes it does not.
TEST(Timecode, FramesAndTimecodesConvertBothWays) {
  const CountCase cases[] = {
      {0, true, false, "00:00:00:00"},           {24, true, false, "00:00:00:24"},
      {25, true, false, "00:00:01:00"},          {26, true, false, "00:00:01:01"},
      {2160000 - 1, true, false, "23:59:59:24"}, {2160000, true, false, "00:00:00:00"},
      {29, false, false, "00:00:00:29"},         {1800, false, false, "00:01:00:00"},
      {1799, false, true, "00:00:59;29"},        {1800, false, true, "00:01:00;02"},
      {3598, false, true, "00:02:00;02"},        {17981, false, true, "00:09:59;29"},
      {17982, false, true, "00:10:00;00"},       {17983, false, true, "00:10:00;01"},
      {19782, false, true, "00:11:00;02"},       {107892, false, true, "01:00:00;00"},
      {2589407, false, true, "23:59:59;29"},     {-1, false, true, "23:59:59;29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Timecode tc = dvmeta::FramesToTimecode(c.frames, c.is625, c.dropFrame);
    EXPECT_EQ(dvmeta::FormatTimecode(tc), c.text);
    const auto parsed = dvmeta::ParseTimecode(c.text, c.is625);
    ASSERT_TRUE(parsed);
    const int64_t day = c.is625 ? 2160000 : c.dropFrame ? 2589408 : 2592000;
    EXPECT_EQ(dvmeta::TimecodeToFrames(*parsed, c.is625), (c.frames % day + day) % day);
  }
}

TEST(Timecode, AdvanceRunsWithoutJumps) {
  for (bool is625 : {true, false})
    for (bool df : {false, true}) {
      if (is625 && df) continue;
      SCOPED_TRACE(std::string(is625 ? "625" : "525") + (df ? " drop" : ""));
      Timecode tc = dvmeta::FramesToTimecode(0, is625, df);
      for (int i = 1; i < 40000; ++i) {
        const Timecode next = dvmeta::AdvanceTimecode(tc, is625, 1);
        ASSERT_TRUE(dvmeta::IsValidTimecode(next, is625)) << dvmeta::FormatTimecode(next);
        const int rate = dvmeta::TimecodeRate(is625);
        // Within a second the frame digit counts up by one; at a second boundary it restarts.
        if (next.seconds == tc.seconds)
          ASSERT_EQ(next.frames, tc.frames + 1) << dvmeta::FormatTimecode(next);
        else
          ASSERT_TRUE(tc.frames == rate - 1 && next.frames == (df && next.seconds == 0 && next.minutes % 10 ? 2 : 0))
              << dvmeta::FormatTimecode(tc) << " -> " << dvmeta::FormatTimecode(next);
        tc = next;
      }
    }
}

TEST(Timecode, ParseRefusesWhatTheCountDoesNotHave) {
  const std::pair<const char*, bool> bad[] = {
      {"00:00:00:25", true}, {"00:00:00:30", false}, {"24:00:00:00", true},  {"00:60:00:00", true},
      {"00:00:60:00", true}, {"00:01:00;00", false}, {"00:01:00;01", false}, {"00:00:00;00", true},
      {"0:00:00:00", true},  {"00:00:00:0a", true},  {"00-00-00-00", true},  {"", true},
  };
  for (const auto& [text, is625] : bad) EXPECT_FALSE(dvmeta::ParseTimecode(text, is625)) << text;
  EXPECT_TRUE(dvmeta::ParseTimecode("00:10:00;00", false));
  EXPECT_TRUE(dvmeta::ParseTimecode("10:20:30:24", true));
}

struct PackCase {
  uint8_t pack[5];
  bool is625;
  const char* expected;  // nullptr: no timecode
};

// Packs as ffmpeg writes them, and damaged ones.
TEST(Timecode, PacksDecodeAndEncode) {
  const PackCase cases[] = {
      {{0x13, 0x12, 0xB0, 0xA0, 0xD0}, true, "10:20:30:12"},
      {{0x13, 0x40, 0x80, 0x80, 0xC1}, false, "01:00:00;00"},
      {{0x13, 0x52, 0xB0, 0xA0, 0xD0}, true, "10:20:30:12"},  // the drop bit means nothing in 625/50
      {{0x13, 0x12, 0xB0, 0xA0, 0xD0}, false, "10:20:30:12"},
      {{0x13, 0x25, 0x80, 0x80, 0xC0}, true, nullptr},   // frame 25
      {{0x13, 0x1A, 0x80, 0x80, 0xC0}, true, nullptr},   // not BCD
      {{0x13, 0x41, 0x80, 0x81, 0xC0}, false, nullptr},  // drop-frame 00:01:00;01 does not exist
      {{0x13, 0x00, 0x80, 0x80, 0xE4}, true, nullptr},   // hour 24
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, nullptr},
      {{0x14, 0x00, 0x80, 0x80, 0xC0}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "none");
    const auto tc = dvmeta::DecodeTimecodePack(c.pack, c.is625);
    ASSERT_EQ(tc.has_value(), c.expected != nullptr);
    if (!tc) continue;
    EXPECT_EQ(dvmeta::FormatTimecode(*tc), c.expected);
    uint8_t again[5];
    dvmeta::EncodeTimecodePack(*tc, c.is625, again);
    EXPECT_EQ(dvmeta::DecodeTimecodePack(again, c.is625), tc);
  }
}

// How far one timecode is from another, the short way round midnight.
TEST(Timecode, DistanceTakesTheShortWayRound) {
  struct Case {
    const char *from, *to;
    bool is625;
    int64_t frames;
  } cases[] = {
      {"10:00:00:00", "10:00:00:01", true, 1},
      {"10:00:00:01", "10:00:00:00", true, -1},
      {"10:00:00:00", "10:00:01:00", true, 25},
      {"10:00:00:00", "10:00:01:00", false, 30},
      {"23:59:59:24", "00:00:00:00", true, 1},
      {"00:00:00:00", "23:59:59:24", true, -1},
      {"00:00:59;29", "00:01:00;02", false, 1},  // drop-frame skips ;00 and ;01
      {"00:00:00:00", "11:00:00:00", true, 11 * 3600 * 25},
      {"00:00:00:00", "13:00:00:00", true, -11 * 3600 * 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    EXPECT_EQ(dvmeta::TimecodeDistance(*dvmeta::ParseTimecode(c.from, c.is625), *dvmeta::ParseTimecode(c.to, c.is625),
                                       c.is625),
              c.frames);
  }
}

}  // namespace

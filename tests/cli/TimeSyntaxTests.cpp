// The time syntax of --start and --duration, case by case, and what each time names in a clip.
#include <gtest/gtest.h>

#include <string>

#include "TimeSyntax.h"

namespace {

using namespace kotessel::cli;

// The time in milliseconds as the clip of that system reads it; -1 when refused.
double msOf(const char* text, bool is625 = true) {
  TimeSpec t;
  std::string why;
  if (!parseTime(text, t, why)) {
    EXPECT_FALSE(why.empty());
    return -1;
  }
  const auto r = resolveTime(t, is625, why);
  if (!r) {
    EXPECT_FALSE(why.empty());
    return -1;
  }
  return toMs(*r);
}

TEST(TimeSyntax, ReadsEveryFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    double ms;  // -1: refused
    bool is625 = true;
  };
  const Case cases[] = {
      // A bare number is seconds, as in ffmpeg.
      {"2", 2000},
      {"2.5", 2500},
      {"0", 0},
      {"1.5s", 1500},
      {"1500ms", 1500},
      {"2.5ms", 2.5},
      {"0.04s", 40},
      {"01:02", 62000},
      {"1:02.5", 62500},
      {"01:02:03.250", 3723250},
      {"90:00", 5400000},
      {"00:60", -1},
      {"1:60:00", -1},
      {"12:25:39.242", 44739242},
      {"12:25:39.243", -1},
      {"44739.242", 44739242},
      {"44739.243", -1},
      {"44739242ms", 44739242},
      {"99999999999999999999", -1},
      // Frames and timecodes, counted from the clip's first frame.
      {"150f", 6000},
      {"150f", 5005, false},
      {"0f", 0},
      {"00:01:02:03", 62120},
      {"00:00:01:00", 1001, false},
      {"00:01:00;02", 60060, false},  // drop-frame: 00:01:00;00 and ;01 do not exist
      {"00:01:00;00", -1, false},
      {"00:01:00;02", -1},  // no drop-frame count in 625/50
      {"00:00:00:25", -1},
      {"00:00:00:29", 29 * 1001 / 30.0, false},
      {"12:25:39:06", 44739240},
      {"12:25:39:07", -1},
      {"1118481f", 44739240},
      {"1118482f", -1},
      {"", -1},
      {"-1", -1},
      {"-0", -1},
      {"+5", -1},
      {"nan", -1},
      {"inf", -1},
      {"infinity", -1},
      {"1e3", -1},
      {"1.", -1},
      {".5", -1},
      {"5 s", -1},
      {"5sec", -1},
      {"s", -1},
      {"ms", -1},
      {"f", -1},
      {"1.5f", -1},
      {"1:2:3:4", -1},
      {":30", -1},
      {"1:", -1},
      {"1:30.", -1},
      {"00:00:01:00.5", -1},
      {"0x10", -1},
      {"1500ms ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.is625 ? " at 25" : " at 29.97"));
    if (c.ms < 0)
      EXPECT_EQ(msOf(c.text, c.is625), -1);
    else
      EXPECT_NEAR(msOf(c.text, c.is625), c.ms, 1e-6);
  }
}

// The sample and the frame a time names, with no binary floating point between text and index.
TEST(TimeSyntax, DecimalsNameTheExactSampleAndFrame) {
  struct Case {
    const char* text;
    int rate;
    bool is625;
    long long sample, frame;
  };
  const Case cases[] = {
      {"1.001s", 48000, true, 48048, 25},
      {"1.001", 48000, false, 48048, 30},
      {"0.1", 44100, true, 4410, 2},
      {"0.3", 32000, true, 9600, 7},
      {"2.675", 48000, true, 128400, 66},
      {"00:00:00.040", 48000, true, 1920, 1},
      {"1001ms", 48000, false, 48048, 30},
      {"0.0333666", 48000, false, 1601, 0},  // a hair before frame 1 of 29.97
      {"0.033366667", 48000, false, 1601, 1},
      {"1f", 48000, false, 1601, 1},
      {"30f", 48000, false, 48048, 30},
      {"1.0000000009", 48000, true, 48000, 25},  // past the ninth decimal: dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TimeSpec t;
    std::string why;
    ASSERT_TRUE(parseTime(c.text, t, why)) << why;
    const auto r = resolveTime(t, c.is625, why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(sampleAt(*r, c.rate), c.sample);
    EXPECT_EQ(frameAt(*r, c.is625), c.frame);
  }
}

TEST(TimeSyntax, FormattedTimesReadBack) {
  for (double ms : {0.0, 40.0, 28000.0, 59999.0, 3600000.0, 3723250.0, kLongestTimeMs}) {
    SCOPED_TRACE(ms);
    EXPECT_NEAR(msOf(formatTime(ms).c_str()), ms, 1.0) << formatTime(ms);
  }
  EXPECT_EQ(formatTime(28000), "00:28.000");
  EXPECT_EQ(formatTime(3723250), "01:02:03.250");
}

}  // namespace

// The conversions of milliseconds, samples and frames, and the TV system rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "dvformat/DVFrame.h"
#include "dvformat/TimeArithmetic.h"

namespace kotessel::dvformat {
namespace {

constexpr double kNtsc = 29.97002997002997;

TEST(TvSystem, RowsChosenByDsf) {
  const TvSystem& ntsc = TvSystemOf(false);
  EXPECT_FALSE(ntsc.isPal);
  EXPECT_EQ(ntsc.width, 720);
  EXPECT_EQ(ntsc.height, 480);
  EXPECT_EQ(ntsc.frameRate, kNtsc);
  EXPECT_EQ(ntsc.bitRate, 124291708);
  EXPECT_EQ(ntsc.frameSize, 120000);

  const TvSystem& pal = TvSystemOf(true);
  EXPECT_TRUE(pal.isPal);
  EXPECT_EQ(pal.width, 720);
  EXPECT_EQ(pal.height, 576);
  EXPECT_EQ(pal.frameRate, 25.0);
  EXPECT_EQ(pal.bitRate, 124416000);
  EXPECT_EQ(pal.frameSize, 144000);
}

TEST(AudioSamples, MillisecondsToSamplesWithEpsilon) {
  struct Case {
    int32_t rate;
    double ms;
    int64_t samples;
  } cases[] = {
      {44100, 13 * 1000.0 / 44100, 13},  // 12.999999999999998 without the epsilon
      {48000, 40.0, 1920},
      {32000, 1000.0 / 29.97002997002997, 1067},
      {48000, 0.0, 0},
      {48000, -10.0, -479},                       // negative: the reader then takes whatever is queued
      {48000, 13 * 3600 * 1000.0, 2246400000LL},  // 13 hours: past the 32-bit range
      {48000, 1e300, std::numeric_limits<int64_t>::max()},
      {0, 40.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
    EXPECT_EQ(SamplesOfMs(c.rate, c.ms), c.samples);
  }
}

// What the demuxer asks its queue for: the samples of a duration, saturated to its 32-bit count.
TEST(AudioSamples, DemuxerCountRoundTripsWholeSampleCounts) {
  auto SamplesForDuration = [](uint32_t rate, double ms) {
    return SaturateToInt32(SamplesOfMs(static_cast<int32_t>(rate), ms));
  };
  EXPECT_EQ(SamplesForDuration(48000, 40.0), 1920);
  EXPECT_EQ(SamplesForDuration(44100, 40.0), 1764);
  EXPECT_EQ(SamplesForDuration(32000, 40.0), 1280);
  EXPECT_EQ(SamplesForDuration(48000, 0.0), 0);
  EXPECT_EQ(SamplesForDuration(0, 40.0), 0);
  // A duration computed from n samples asks for n again, not n - 1.
  for (uint32_t rate : {48000u, 44100u, 32000u})
    for (int n = 0; n <= 4000; ++n) ASSERT_EQ(SamplesForDuration(rate, n * 1000.0 / rate), n) << rate << " " << n;
  EXPECT_EQ(SamplesForDuration(48000, 0.01), 0);  // truncated toward zero
  EXPECT_EQ(SamplesForDuration(48000, -40.0), -1919);
  EXPECT_EQ(SamplesForDuration(48000, std::nan("")), 0);
  EXPECT_EQ(SamplesForDuration(48000, 1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SamplesForDuration(48000, -1e300), std::numeric_limits<int32_t>::min());
}

TEST(Truncation, SaturatesInsteadOfOverflowing) {
  EXPECT_EQ(TruncToInt32(-2.9), -2);
  EXPECT_EQ(TruncToInt32(3e9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TruncToInt32(-3e9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(TruncToInt32(NAN), 0);
  EXPECT_EQ(TruncToInt64(1e30), std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace kotessel::dvformat

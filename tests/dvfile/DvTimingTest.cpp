#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "dvfile/DvTiming.h"
#include "dvformat/TimeArithmetic.h"

namespace kotessel::dvfile {
namespace {

constexpr double kNtsc = 29.97002997002997;

TEST(FrameCount, WholeFramesOnly) {
  struct Case {
    uint64_t size;
    int32_t frameSize;
    int64_t frames;
  } cases[] = {
      {144000, 144000, 1}, {144100, 144000, 1}, {143999, 144000, 0}, {240000, 120000, 2},
      {240000, 144000, 1}, {0, 120000, 0},      {120000, 0, 0},      {5000000000ull * 144000, 144000, 5000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " / " << c.frameSize);
    EXPECT_EQ(FrameCountOfSize(c.size, c.frameSize), c.frames);
  }
}

TEST(FrameOfTime, TruncatesWithEpsilonAndClamps) {
  struct Case {
    double t, rate;
    int64_t count, frame;
  } cases[] = {
      {2102.1, kNtsc, 100, 63},  // 62.99999999999999 before the epsilon
      {1010.0, 25.0, 250, 25},  {39.999, 25.0, 250, 0},  {40.0, 25.0, 250, 1}, {99999.0, 25.0, 250, 249},
      {-5.0, 25.0, 250, 0},     {1e300, 25.0, 250, 249}, {500.0, 25.0, 0, 0},  // no frames
      {500.0, 0.0, 0, 0},  // empty format of an object opened without a file
      {NAN, 25.0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " ms at " << c.rate);
    EXPECT_EQ(FrameOfTime(c.t, c.rate, c.count), c.frame);
  }
}

TEST(Duration, FromFrameCountAndNeverFromARateOfZero) {
  EXPECT_EQ(DurationMs(250, 25.0), 10000.0);
  EXPECT_EQ(IntegerDurationMs(250, 25.0), 10000);
  EXPECT_DOUBLE_EQ(DurationMs(30, kNtsc), 1001.0);
  EXPECT_EQ(IntegerDurationMs(2, kNtsc), 66);
  EXPECT_EQ(DurationMs(0, 0.0), 0.0);
  EXPECT_EQ(DurationMs(10, 0.0), 0.0);
  EXPECT_EQ(IntegerDurationMs(0, 0.0), 0);
  EXPECT_EQ(kotessel::dvformat::FrameTimeMs(3, 0.0), 0.0);
}

TEST(VideoStamp, FirstBlockRunsFromRequestedTimeToEndOfFrame) {
  struct Case {
    bool first;
    double videoTime;
    int64_t p;
    double rate, start, duration;
  } cases[] = {
      {true, 0.0, 0, 25.0, 0.0, 40.0},       {false, 40.0, 1, 25.0, 40.0, 40.0},
      {true, 530.0, 13, 25.0, 530.0, 30.0},  // after a seek into frame 13
      {false, 560.0, 14, 25.0, 560.0, 40.0}, {false, 66.0, 2, kNtsc, 66.73333333333333, 33.36666666666667},
      {true, 0.0, 11, 25.0, 0.0, 480.0},  // frames passed over are spanned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.p << (c.first ? " first" : ""));
    const Stamp s = VideoStamp(c.first, c.videoTime, c.p, c.rate);
    EXPECT_EQ(s.startMs, c.start);
    EXPECT_EQ(s.durationMs, c.duration);
  }
}

TEST(AudioStamp, CountedFromTheSamplePosition) {
  EXPECT_EQ(SamplesInBlock(18 + 7680, 4), 1920);
  EXPECT_EQ(SamplesInBlock(18 + 7679, 4), 1919);
  EXPECT_EQ(SamplesInBlock(18, 4), 0);
  EXPECT_EQ(SamplesInBlock(10, 4), 0);
  EXPECT_EQ(SamplesInBlock(18 + 4000, 0), 0);

  const Stamp second = AudioStamp(1000, 1000, 48000);
  EXPECT_EQ(second.startMs, 20.833333333333332);
  EXPECT_EQ(second.durationMs, 20.833333333333332);
  EXPECT_EQ(AudioStamp(2000, 1000, 48000).startMs, 41.666666666666664);
  EXPECT_EQ(AudioStamp(2246400000LL, 1920, 48000).startMs, 46800000.0);  // 13 hours in
  const Stamp noRate = AudioStamp(2000, 1000, 0);
  EXPECT_EQ(noRate.startMs, 0.0);
  EXPECT_EQ(noRate.durationMs, 0.0);
}

TEST(Seek, BothPositionsAndTheAudioToDrop) {
  struct Case {
    double t, rate;
    int64_t count;
    int32_t sampleRate;
    int64_t frame;
    double videoTime;
    int64_t audioSample;
    double drop;
  } cases[] = {
      {1010.0, 25.0, 250, 48000, 25, 1010.0, 48000, 10.0},
      {1010.7, 25.0, 250, 48000, 25, 1010.0, 48000, 10.0},
      {-5.0, 25.0, 250, 48000, 0, 0.0, 0, 0.0},
      {99999.0, 25.0, 250, 48000, 249, 10000.0, 478080, 40.0},
      {2102.1, kNtsc, 100, 48000, 63, 2102.0, 100900, 0.0},
      {530.0, 25.0, 250, 44100, 13, 530.0, 22932, 10.0},
      {530.0, 0.0, 0, 0, 0, 0.0, 0, 0.0},  // opened without a file: nothing to divide by
      // 13 hours of 625/50: the audio position is past 2^31 samples.
      {46799960.0, 25.0, 1170000, 48000, 1169999, 46799960.0, 2246398080LL, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seek " << c.t << " at " << c.rate);
    const SeekTarget s = SeekTo(c.t, c.rate, c.count, c.sampleRate);
    EXPECT_EQ(s.videoFramePos, c.frame);
    EXPECT_EQ(s.videoTimeMs, c.videoTime);
    EXPECT_EQ(s.audioFramePos, c.frame);
    EXPECT_EQ(s.audioSamplePos, c.audioSample);
    EXPECT_EQ(s.audioDropMs, c.drop);
  }
}

TEST(Seek, SyncMovesVideoWhenAudioIsAhead) {
  const AudioSync ahead = SyncAudioToVideo(1040.9, 1010.0);
  EXPECT_EQ(ahead.videoSkipMs, 30.0);
  EXPECT_EQ(ahead.audioDropMs, 0.0);
  const AudioSync behind = SyncAudioToVideo(1000.5, 1010.0);
  EXPECT_EQ(behind.videoSkipMs, 0.0);
  EXPECT_EQ(behind.audioDropMs, 10.0);
  const AudioSync level = SyncAudioToVideo(1010.9, 1010.0);
  EXPECT_EQ(level.videoSkipMs, 0.0);
  EXPECT_EQ(level.audioDropMs, 0.0);
}

TEST(SkipVideo, WholeMillisecondsClampedToTheFile) {
  struct Case {
    double from, delta;
    int64_t count;
    double rate;
    int64_t frame;
    double time;
  } cases[] = {
      {0.0, 40.0, 250, 25.0, 1, 40.0},   {0.0, 39.9, 250, 25.0, 0, 39.0},          {80.0, -39.9, 250, 25.0, 1, 41.0},
      {10.0, -100.0, 250, 25.0, 0, 0.0}, {9990.0, 500.0, 250, 25.0, 249, 10000.0}, {0.0, 40.0, 0, 0.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " + " << c.delta);
    const SkipTarget s = SkipVideoBy(c.from, c.delta, c.rate, c.count);
    EXPECT_EQ(s.videoFramePos, c.frame);
    EXPECT_EQ(s.videoTimeMs, c.time);
  }
}

TEST(WrittenTime, WholeMilliseconds) {
  EXPECT_EQ(WrittenTimeMs(3, 25.0), 120.0);
  EXPECT_EQ(WrittenTimeMs(2, kNtsc), 66.0);
  EXPECT_EQ(WrittenTimeMs(1, kNtsc), 33.0);
  EXPECT_EQ(WrittenTimeMs(1, 0.0), 0.0);
}

}  // namespace
}  // namespace kotessel::dvfile

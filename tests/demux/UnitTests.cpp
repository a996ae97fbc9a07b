// The pure pieces: the error table, the audio block layout and arithmetic, the video description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "demux/AudioBlock.h"
#include "demux/ClsAudioResampler.h"
#include "demux/VideoDescription.h"
#include "shell/ErrorTable.h"

namespace {

using kotessel::shell::LookupError;

std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

struct Row {
  uint32_t code;
  uint32_t hr;
  const char16_t* message;
};

// Every row a host may see, as hosts compare them.
const Row kRows[] = {
    {1, 0x80040301, u"Busy error."},
    {2, 0x80040302, u"Memory error."},
    {3, 0x80040303, u"File access error."},
    {4, 0x80040304, u"File format error."},
    {5, 0x80040305, u"Video format unsupported."},
    {6, 0x80040306, u"Audio format unsupported."},
    {7, 0x80040307, u"Invalid operation."},
    {8, 0x80040308, u"Invalid argument."},
    {9, 0x80040309, u"Control not installed."},
    {10, 0x8004030A, u"Index out of range."},
    {11, 0x80040401, u"QuickTime container not correct."},
    {12, 0x80040402, u"QuickTime video description not correct."},
    {13, 0x80040403, u"QuickTime audio description not correct."},
    {14, 0x80040404, u"QuickTime audio codec not installed."},
    {15, 0x80040405, u"QuickTime video codec is not installed."},
    {16, 0x80040501, u"AVI container not correct."},
    {17, 0x80040502, u"ACM audio codec is not installed."},
    {18, 0x80040503, u"ACM video codec is not installed."},
    {19, 0x80040601, u"DVD content protected data."},
    {20, 0x80040701, u"Output Driver error."},
    {21, 0x80040702, u"Input Driver error."},
    {22, 0x80040703, u"Mixer Driver error."},
    {23, 0x80040704, u"Aspi Driver error."},
    {24, 0x80040705, u"The stream is closed or unavailable."},
    {29, 0x8004030D, u"Frame Not Converting"},
    // Gaps and everything past the end fall to the last row.
    {25, 0x80040300, u"Unexpected error."},
    {26, 0x80040300, u"Unexpected error."},
    {27, 0x80040300, u"Unexpected error."},
    {28, 0x80040300, u"Unexpected error."},
    {30, 0x80040300, u"Unexpected error."},
    {0xFFFFFFFF, 0x80040300, u"Unexpected error."},
};

TEST(ErrorTable, EveryCodeMapsToItsHResultAndMessage) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code);
    EXPECT_EQ(static_cast<uint32_t>(LookupError(r.code).hr), r.hr);
    EXPECT_EQ(Str(LookupError(r.code).message), Str(r.message));
  }
  EXPECT_EQ(LookupError(0).hr, S_OK);
}

TEST(AudioHeader, PacksTheWaveFormatLayoutLittleEndian) {
  const kotessel::demux::AudioHeader h = kotessel::demux::MakeAudioHeader(2, 48000);
  const kotessel::demux::AudioHeaderBytes b = kotessel::demux::PackAudioHeader(h);
  const kotessel::demux::AudioHeaderBytes expected = {1,    0,    2, 0, 0x80, 0xBB, 0, 0, 0x00,
                                                      0xEE, 0x02, 0, 4, 0,    16,   0, 0, 0};
  EXPECT_EQ(b, expected);  // 1, 2, 48000, 192000, 4, 16, 0
  const kotessel::demux::AudioHeader back = kotessel::demux::UnpackAudioHeader(b);
  EXPECT_EQ(back.samplesPerSec, 48000u);
  EXPECT_EQ(back.avgBytesPerSec, 192000u);
  EXPECT_EQ(back.blockAlign, 4);
  EXPECT_EQ(back.channels, 2);
  EXPECT_EQ(back.bitsPerSample, 16);
}

TEST(AudioHeader, BlockDurationFromBytes) {
  struct Case {
    uint32_t rate, bytes;
    double ms;
  } cases[] = {
      {48000, 7680, 40.0}, {44100, 7056, 40.0}, {32000, 5120, 40.0}, {48000, 6400, 1000.0 / 30}, {48000, 0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_DOUBLE_EQ(kotessel::demux::AudioBlockDurationMs(c.bytes, kotessel::demux::MakeAudioHeader(2, c.rate)), c.ms);
  }
  // No audio described yet: no division by a zero rate or alignment.
  EXPECT_EQ(kotessel::demux::AudioBlockDurationMs(7680, kotessel::demux::AudioHeader{}), 0.0);
  EXPECT_EQ(kotessel::demux::AudioBlockDurationMs(7680, kotessel::demux::MakeAudioHeader(2, 0)), 0.0);
}

TEST(AudioHeader, UsablePcmBytesStayInsideTheDecoderBuffer) {
  struct Case {
    int32_t reported;
    uint32_t expected;
  } cases[] = {{7680, 7680}, {7776, 7776}, {7777, 7776}, {1 << 30, 7776}, {-4, 0}, {0, 0}, {7679, 7676}};
  for (const Case& c : cases) EXPECT_EQ(kotessel::demux::UsablePcmBytes(c.reported, 7776, 4), c.expected) << c.reported;
}

TEST(VideoDescription, FollowsTheFrameSizeAndWideFlag) {
  struct Case {
    int32_t height;
    size_t frameSize;
    bool wide;
    double rate;
    int32_t bitRate;
    int32_t ax, ay;
  } cases[] = {
      {576, 144000, false, 25.0, 28800000, 4, 3},
      {576, 144000, true, 25.0, 28800000, 16, 9},
      {480, 120000, false, 29.97002997002997, 28771228, 4, 3},
      {480, 120000, true, 29.97002997002997, 28771228, 16, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameSize << (c.wide ? " wide" : ""));
    kotessel::demux::VideoDescription d = kotessel::demux::DescribeVideo(720, c.height, c.frameSize, c.wide);
    EXPECT_EQ(d.fourCC, 0x64737664u);
    EXPECT_EQ(d.width, 720);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.frameRate, c.rate);
    EXPECT_EQ(d.bitRate, c.bitRate);
    EXPECT_EQ(d.aspectX, c.ax);
    EXPECT_EQ(d.aspectY, c.ay);
    EXPECT_EQ(d.param24, 2);
  }
}

// How a converted frame's block is made of what the converter has given so far (margin 16,
// deadband 8, slack 64).
TEST(ConvertedFramePlan, KeepsTheMarginWaitingAndFillsTheBlockExactly) {
  constexpr kotessel::demux::ConvertedFrameLimits limits{16, 8, 64};
  struct Case {
    const char* name;
    bool runStart;
    int available, wanted;
    int lead, take, hold, drop, compensate;
  } cases[] = {
      {"run start: the converter's delay becomes silence in front", true, 1896, 1920, 40, 1880, 0, 0, 0},
      {"run start, less than the margin given", true, 10, 1920, 1920, 0, 0, 0, 0},
      {"run start, more than a block given", true, 2000, 1920, 0, 1920, 0, 0, 0},
      {"steady: the margin stays", false, 1936, 1920, 0, 1920, 0, 0, 0},
      {"swings inside the deadband are left alone", false, 1944, 1920, 0, 1920, 0, 0, 0},
      {"a fast source is squeezed", false, 1945, 1920, 0, 1920, 0, 0, -9},
      {"a slow source is stretched", false, 1927, 1920, 0, 1920, 0, 0, 9},
      {"run dry: the last sample is held, the margin kept", false, 1910, 1920, 0, 1894, 26, 0, 0},
      {"nothing at all given", false, 0, 1920, 0, 0, 1920, 0, 16},
      {"far too much: cut back to the margin", false, 2100, 1920, 0, 1920, 0, 164, 0},
      {"an empty block", false, 30, 0, 0, 0, 0, 0, -14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kotessel::demux::ConvertedFramePlan p =
        kotessel::demux::PlanConvertedFrame(c.runStart, c.available, c.wanted, limits);
    EXPECT_EQ(p.lead, c.lead);
    EXPECT_EQ(p.take, c.take);
    EXPECT_EQ(p.hold, c.hold);
    EXPECT_EQ(p.drop, c.drop);
    EXPECT_EQ(p.compensate, c.compensate);
    EXPECT_EQ(p.lead + p.take + p.hold, c.wanted);
    EXPECT_LE(p.take + p.drop, std::max(c.available, 0));
  }
}

// The converter itself: every call fills exactly the block asked for; a change of channel count
// alone (no resampling) carries the sound through, the run's margin in front.
TEST(AudioResampler, ChannelsAloneAreConvertedAndEveryBlockIsFull) {
  kotessel::demux::ClsAudioResampler r;
  std::vector<int16_t> mono(1920);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(1000 + i);
  std::vector<int16_t> out(1920 * 2, -1);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(r.Convert(mono.data(), 1920, 48000, 1, out.data(), 1920, 48000, 2));
    const int lead = frame == 0 ? kotessel::demux::ClsAudioResampler::kLimits.margin : 0;
    for (int i = 0; i < lead; ++i) ASSERT_EQ(out[2 * i], 0) << i;
    for (int i = lead; i < 1920; ++i) {
      ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
      ASSERT_GT(out[2 * i], 500) << i;  // mono goes to both sides (at swresample's centre level)
    }
  }
  // A block of another size, and one without input: still exactly full.
  std::fill(out.begin(), out.end(), -1);
  ASSERT_TRUE(r.Convert(mono.data(), 1000, 48000, 1, out.data(), 1500, 48000, 2));
  EXPECT_EQ(std::count(out.begin(), out.begin() + 3000, -1), 0);
  ASSERT_TRUE(r.Convert(nullptr, 0, 48000, 1, out.data(), 1920, 48000, 2));
  EXPECT_EQ(out[3839], out[3837]);  // the last sample held
  EXPECT_FALSE(r.Convert(mono.data(), 1920, 0, 1, out.data(), 1920, 48000, 2));
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 3840);
}

}  // namespace

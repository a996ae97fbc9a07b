#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "dvformat/ClsDVaudio.h"
#include "dvsynth/DvSynth.h"

using kotessel::dvformat::ClsDVaudio;

using namespace dvsynth;

namespace {

struct Mode {
  TvSystem system;
  int rate;
};

void PrintTo(const Mode& m, std::ostream* os) {
  *os << (m.system == TvSystem::k625_50 ? "625/50 " : "525/60 ") << m.rate;
}

std::string ModeName(const testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.system == TvSystem::k625_50 ? "625_50_" : "525_60_") + std::to_string(info.param.rate);
}

const Mode kModes[] = {{TvSystem::k525_60, 48000}, {TvSystem::k525_60, 44100}, {TvSystem::k525_60, 32000},
                       {TvSystem::k625_50, 48000}, {TvSystem::k625_50, 44100}, {TvSystem::k625_50, 32000}};

ClipOptions AudioClip(TvSystem system, int rate, AudioKind audio = AudioKind::Counter) {
  ClipOptions options;
  options.system = system;
  options.sampleRate = rate;
  options.audio = audio;
  options.picture = PictureKind::StillPattern;
  return options;
}

// Exactly sized copy, so a read past the frame is a read past the allocation.
std::vector<uint8_t> FrameCopy(const Clip& clip, size_t i) {
  return std::vector<uint8_t>(clip.frame(i), clip.frame(i) + clip.frameSize);
}

std::vector<int16_t> Pcm(const ClsDVaudio& dec) {
  return std::vector<int16_t>(dec.pcmBuffer, dec.pcmBuffer + dec.pcmBytes / 2);
}

}  // namespace

class DecodeExact : public testing::TestWithParam<Mode> {};

// Every frame's interleaved PCM equals what went into the encoder, frame by frame.
TEST_P(DecodeExact, PcmEqualsWhatWasEncoded) {
  const Mode m = GetParam();
  const int frames = 12;
  const Clip clip = MakeClip(AudioClip(m.system, m.rate), frames);
  ClsDVaudio dec;
  ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
  for (int i = 0; i < frames; ++i) {
    SCOPED_TRACE(i);
    const auto frame = FrameCopy(clip, i);
    ASSERT_EQ(dec.DecodeFrame(frame.data(), static_cast<int32_t>(frame.size()), nullptr, 0), 1);
    EXPECT_EQ(dec.sampleRate, m.rate);
    EXPECT_EQ(dec.channels, 2);
    EXPECT_EQ(dec.quantization, 16);
    EXPECT_EQ(dec.samplesThisFrame, clip.samples[i]);
    EXPECT_EQ(dec.pcmBytes, clip.samples[i] * 4);
    EXPECT_EQ(Pcm(dec), clip.framePcm(i));
    EXPECT_EQ(dec.decoder->width, 720);
    EXPECT_EQ(dec.decoder->height, m.system == TvSystem::k625_50 ? 576 : 480);
    EXPECT_EQ(static_cast<int>(dec.decoder->frame_size), clip.frameSize);
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, DecodeExact, testing::ValuesIn(kModes), ModeName);

TEST(SampleRule, FollowsDvsFramePatterns) {
  const std::vector<int> ntsc48 = {1600, 1602, 1602, 1602, 1602, 1600, 1602, 1602, 1602, 1602};
  std::vector<int> got;
  for (int i = 0; i < 10; ++i) got.push_back(SamplesInFrame(TvSystem::k525_60, 48000, i));
  EXPECT_EQ(got, ntsc48);
  EXPECT_EQ(std::accumulate(got.begin(), got.begin() + 5, 0), 8008);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(SamplesInFrame(TvSystem::k625_50, 48000, i), 1920);
    EXPECT_EQ(SamplesInFrame(TvSystem::k625_50, 44100, i), 1764);
    EXPECT_EQ(SamplesInFrame(TvSystem::k625_50, 32000, i), 1280);
    for (int rate : {44100, 32000}) {
      const int n = SamplesInFrame(TvSystem::k525_60, rate, i);
      EXPECT_GE(n, MinSamples(TvSystem::k525_60, rate));
      EXPECT_LE(n, MaxSamples(TvSystem::k525_60, rate));
    }
  }
  // Synthesised clips carry exactly those counts, starting at firstFrame.
  ClipOptions options = AudioClip(TvSystem::k525_60, 48000);
  options.firstFrame = 3;
  const Clip clip = MakeClip(options, 5);
  EXPECT_EQ(clip.samples, (std::vector<int>{1602, 1602, 1600, 1602, 1602}));
}

// Chosen counts at both limits, caller PCM, and DV's reserved error code 0x8000.
TEST(DecodeExact, SuppliedPcmAtTheSampleLimits) {
  ClipOptions options = AudioClip(TvSystem::k625_50, 48000, AudioKind::Supplied);
  options.sampleCounts = {1944, 1896};
  for (int i = 0; i < 2 * (1944 + 1896); ++i)
    options.pcm.push_back(static_cast<int16_t>(i % 2 ? -32768 + i : 32767 - i));
  options.pcm[0] = -32768;
  const Clip clip = MakeClip(options, 3);
  ASSERT_EQ(clip.samples, (std::vector<int>{1944, 1896, 1944}));
  EXPECT_EQ(clip.pcm[0], -32767);
  EXPECT_EQ(clip.pcm[1], options.pcm[1]);
  EXPECT_TRUE(std::all_of(clip.pcm.begin() + 2 * (1944 + 1896), clip.pcm.end(), [](int16_t v) { return v == 0; }))
      << "past the supplied PCM the clip is silent";

  // The caller's PCM buffer of exactly 7776 bytes takes the largest frame.
  std::vector<int16_t> pcm(7776 / 2);
  ClsDVaudio dec;
  ASSERT_EQ(dec.Init(nullptr, 0, pcm.data(), 7776), 1);
  EXPECT_EQ(dec.pcmBuffer, pcm.data());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto frame = FrameCopy(clip, i);
    ASSERT_EQ(dec.DecodeFrame(frame.data(), 144000, nullptr, 0), 1);
    EXPECT_EQ(dec.pcmBytes, clip.samples[i] * 4);
    EXPECT_EQ(std::vector<int16_t>(pcm.begin(), pcm.begin() + dec.pcmBytes / 2), clip.framePcm(i));
  }
}

TEST(DecoderInit, RefusesUndersizedBuffersAndAllocatesItsOwn) {
  ClsDVaudio dec;
  std::vector<int16_t> small(7775 / 2 + 1);
  std::vector<uint8_t> frame(144000);
  EXPECT_EQ(dec.Init(nullptr, 0, small.data(), 7775), 0);
  EXPECT_EQ(dec.Init(frame.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(dec.decoder, nullptr) << "a refused Init changes nothing";
  EXPECT_EQ(dec.pcmBuffer, nullptr);
  EXPECT_EQ(dec.DecodeFrame(frame.data(), 144000, nullptr, 0), 0) << "no decoder yet";

  ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
  ASSERT_NE(dec.decoder, nullptr);
  ASSERT_NE(dec.frameBuffer, nullptr);
  ASSERT_NE(dec.pcmBuffer, nullptr);
  EXPECT_EQ(dec.callerFrameBuffer, nullptr);
  EXPECT_EQ(dec.callerPcmBuffer, nullptr);
  EXPECT_EQ(dec.callerPcmBufferSize, 7776);
  for (auto* b : dec.channelBuffers) EXPECT_NE(b, nullptr);

  // The own frame buffer holds a whole 625/50 frame and a null frame means that buffer.
  const Clip clip = MakeClip(AudioClip(TvSystem::k625_50, 48000), 1);
  std::memcpy(dec.frameBuffer, clip.frame(0), 144000);
  ASSERT_EQ(dec.DecodeFrame(nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(Pcm(dec), clip.framePcm(0));
  EXPECT_EQ(dec.pcmBytes, 7680);

  // A second Init with the caller's buffers replaces the own ones.
  std::vector<int16_t> pcm(7776 / 2);
  std::memcpy(frame.data(), clip.frame(0), 144000);
  ASSERT_EQ(dec.Init(frame.data(), 144000, pcm.data(), 7776), 1);
  EXPECT_EQ(dec.frameBuffer, frame.data());
  EXPECT_EQ(dec.callerFrameBufferSize, 144000);
  ASSERT_EQ(dec.DecodeFrame(nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(std::vector<int16_t>(pcm.begin(), pcm.begin() + 3840), clip.framePcm(0));
}

TEST(DecoderInit, DecodeFrameRefusesBadArguments) {
  const Clip clip = MakeClip(AudioClip(TvSystem::k625_50, 48000), 1);
  const auto frame = FrameCopy(clip, 0);
  ClsDVaudio dec;
  ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
  std::vector<int16_t> out(7776 / 2, 0x55);
  EXPECT_EQ(dec.DecodeFrame(frame.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(dec.DecodeFrame(frame.data(), 144000, out.data(), 7775), 0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0x55; }));
  ASSERT_EQ(dec.DecodeFrame(frame.data(), 144000, out.data(), 7776), 1);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 3840), clip.framePcm(0));
}

TEST(DecoderNoAudio, FirstFrameWithoutAudioReportsGeometryOnly) {
  for (auto system : {TvSystem::k525_60, TvSystem::k625_50}) {
    SCOPED_TRACE(system == TvSystem::k625_50 ? "625/50" : "525/60");
    ClipOptions options = AudioClip(system, 48000, AudioKind::None);
    const Clip silent = MakeClip(options, 1);
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    const auto frame = FrameCopy(silent, 0);
    EXPECT_EQ(dec.DecodeFrame(frame.data(), silent.frameSize, nullptr, 0), 0);
    EXPECT_EQ(dec.sampleRate, 0);
    EXPECT_EQ(dec.channels, 0);
    EXPECT_EQ(dec.pcmBytes, 0);
    EXPECT_EQ(dec.decoder->width, 720);
    EXPECT_EQ(dec.decoder->height, system == TvSystem::k625_50 ? 576 : 480);
    EXPECT_EQ(static_cast<int>(dec.decoder->frame_size), silent.frameSize);

    // Audio that starts later is found then.
    const Clip audio = MakeClip(AudioClip(system, 32000), 1);
    const auto second = FrameCopy(audio, 0);
    EXPECT_EQ(dec.DecodeFrame(second.data(), audio.frameSize, nullptr, 0), 1);
    EXPECT_EQ(dec.sampleRate, 32000);
    EXPECT_EQ(Pcm(dec), audio.framePcm(0));
  }
}

TEST(DecoderWide, AnyNonZeroDisplaySelectIsWide) {
  for (auto system : {TvSystem::k525_60, TvSystem::k625_50}) {
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    for (int code = kNoVauxSourceControl; code <= 7; ++code) {
      SCOPED_TRACE(testing::Message() << "system " << int(system) << " code " << code);
      ClipOptions options = AudioClip(system, 48000);
      options.displaySelect = code;
      const Clip clip = MakeClip(options, 1);
      const auto frame = FrameCopy(clip, 0);
      // After a wide frame, so a stale flag would show.
      options.displaySelect = 7;
      const Clip wide = MakeClip(options, 1);
      dec.DecodeFrame(wide.frame(0), wide.frameSize, nullptr, 0);
      ASSERT_EQ(dec.isWide, 1);
      EXPECT_EQ(dec.DecodeFrame(frame.data(), clip.frameSize, nullptr, 0), 1);
      EXPECT_EQ(dec.isWide, code > 0 ? 1 : 0);
    }
  }
}

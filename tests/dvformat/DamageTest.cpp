#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "GuardedBuffer.h"
#include "dvformat/ClsDVaudio.h"
#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"

using kotessel::dvformat::ClsDVaudio;

using namespace dvsynth;

namespace {

constexpr int16_t kGuard = 0x5A5A;

// PCM output of exactly 7776 bytes followed by a guard area that must stay untouched.
struct GuardedPcm {
  std::vector<int16_t> data = std::vector<int16_t>(7776 / 2 + 64, kGuard);
  int16_t* out() { return data.data(); }
  bool guardIntact() const {
    return std::all_of(data.begin() + 7776 / 2, data.end(), [](int16_t v) { return v == kGuard; });
  }
  bool untouched() const {
    return std::all_of(data.begin(), data.end(), [](int16_t v) { return v == kGuard; });
  }
};

Clip GoodClip(TvSystem system, int frames = 2) {
  ClipOptions options;
  options.system = system;
  options.audio = AudioKind::Counter;
  options.picture = PictureKind::StillPattern;
  return MakeClip(options, frames);
}

}  // namespace

// A damaged frame decoded right after Init, and again after a good frame (libdv keeps the last
// readable audio description): never a result outside the buffers.
TEST(DamagedFrames, StayWithinTheBuffers) {
  struct Case {
    const char* name;
    std::function<void(uint8_t*, int)> damage;
    int firstResult;      // decoded first after Init
    int firstPcmBytes;    // -1: not checked beyond 0..7776
    int afterGoodResult;  // decoded after a good frame
  };
  const Case cases[] = {
      {"zeroed AAUX packs", [](uint8_t* f, int n) { ZeroAauxPacks(f, n); }, 0, 0, 0},
      {"sample count field 63", [](uint8_t* f, int n) { SetAauxSampleField(f, n, 63); }, 0, -1, 0},
      {"frequency code 3", [](uint8_t* f, int n) { SetAauxFrequencyCode(f, n, 3); }, 0, 0, 0},
      {"frequency code 7", [](uint8_t* f, int n) { SetAauxFrequencyCode(f, n, 7); }, 0, 0, 0},
      {"AAUX system bit flipped", [](uint8_t* f, int) { f[kotessel::dvformat::kAauxSourcePackOffset + 3] ^= 0x20; }, 0,
       -1, 0},
      {"quantisation code 2", [](uint8_t* f, int) { f[kotessel::dvformat::kAauxSourcePackOffset + 4] |= 0x02; }, 0, -1,
       0},
      {"no VAUX packs", [](uint8_t* f, int n) { RemoveVauxPacks(f, n, kotessel::dvformat::kPackNone); }, 1, -1, 1},
      {"zeroed audio blocks",
       [](uint8_t* f, int n) {
         for (int s = 0; s < n / kotessel::dvformat::kDifSequenceSize; ++s)
           for (int k = 0; k < 9; ++k)
             std::fill_n(f + kotessel::dvformat::BlockOffset(s, kotessel::dvformat::AudioBlockIndex(k)), 80, 0);
       },
       0, 0, 0},
  };
  for (auto system : {TvSystem::k525_60, TvSystem::k625_50}) {
    const Clip good = GoodClip(system);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (system == TvSystem::k625_50 ? " 625/50" : " 525/60"));
      kotest::GuardedBuffer frame(good.frame(0), good.frameSize);
      c.damage(frame.data(), good.frameSize);

      ClsDVaudio dec;
      ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
      GuardedPcm pcm;
      EXPECT_EQ(dec.DecodeFrame(frame.data(), good.frameSize, pcm.out(), 7776), c.firstResult);
      EXPECT_GE(dec.pcmBytes, 0);
      EXPECT_LE(dec.pcmBytes, 7776);
      if (c.firstPcmBytes >= 0) {
        EXPECT_EQ(dec.pcmBytes, c.firstPcmBytes);
      }
      EXPECT_LE(dec.samplesThisFrame, 1944);
      EXPECT_TRUE(pcm.guardIntact());

      ASSERT_EQ(dec.DecodeFrame(good.frame(1), good.frameSize, pcm.out(), 7776), 1);
      EXPECT_EQ(dec.DecodeFrame(frame.data(), good.frameSize, pcm.out(), 7776), c.afterGoodResult);
      EXPECT_GE(dec.pcmBytes, 0);
      EXPECT_LE(dec.pcmBytes, 7776);
      EXPECT_TRUE(pcm.guardIntact());
    }
  }
}

// An announced count beyond what the system allows is clamped, and such a frame is not decoded.
TEST(DamagedFrames, OversizedSampleCountIsClamped) {
  struct Case {
    TvSystem system;
    int limit;
  } cases[] = {{TvSystem::k625_50, 1944}, {TvSystem::k525_60, 1620}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const Clip good = GoodClip(c.system, 1);
    std::vector<uint8_t> frame(good.frame(0), good.frame(0) + good.frameSize);
    SetAauxSampleField(frame.data(), good.frameSize, 63);  // 1959 or 1643 samples
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    GuardedPcm pcm;
    EXPECT_EQ(dec.DecodeFrame(frame.data(), good.frameSize, pcm.out(), 7776), 0);
    EXPECT_EQ(dec.sampleRate, 48000);
    EXPECT_EQ(dec.samplesThisFrame, c.limit);
    EXPECT_EQ(dec.pcmBytes, c.limit * 4);
    EXPECT_TRUE(pcm.untouched());
  }
  // The largest count a 625/50 48 kHz pack can name is accepted when written by the synthesiser's editor.
  const Clip good = GoodClip(TvSystem::k625_50, 1);
  std::vector<uint8_t> frame(good.frame(0), good.frame(0) + good.frameSize);
  EXPECT_TRUE(SetAauxSampleCount(frame.data(), good.frameSize, 1944));
  EXPECT_FALSE(SetAauxSampleCount(frame.data(), good.frameSize, 1960));
  ClsDVaudio dec;
  ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(dec.DecodeFrame(frame.data(), good.frameSize, nullptr, 0), 1);
  EXPECT_EQ(dec.pcmBytes, 7776);
}

// A zeroed header block: libdv still finds the system from the VAUX source pack.
TEST(DamagedFrames, ZeroedHeader) {
  for (auto system : {TvSystem::k525_60, TvSystem::k625_50}) {
    const Clip good = GoodClip(system, 1);
    std::vector<uint8_t> frame(good.frame(0), good.frame(0) + good.frameSize);
    ZeroHeader(frame.data());
    EXPECT_FALSE(kotessel::dvformat::HasHeaderSignature(frame.data(), frame.size()));
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    GuardedPcm pcm;
    EXPECT_EQ(dec.DecodeFrame(frame.data(), good.frameSize, pcm.out(), 7776), 1);
    EXPECT_EQ(static_cast<int>(dec.decoder->frame_size), good.frameSize);
    EXPECT_EQ(std::vector<int16_t>(pcm.data.begin(), pcm.data.begin() + dec.pcmBytes / 2), good.framePcm(0));
    EXPECT_TRUE(pcm.guardIntact());
  }
}

// A buffer shorter than the frame its header announces: nothing is read past it, no audio decoded.
TEST(ShortBuffer, DecodesNothing) {
  const Clip pal = GoodClip(TvSystem::k625_50, 1);
  for (size_t keep : {size_t(143999), size_t(120000), size_t(119999), size_t(5000), size_t(4)}) {
    SCOPED_TRACE(keep);
    const auto bytes = CutShort(pal.frame(0), keep);
    const kotest::GuardedBuffer cut(bytes.data(), bytes.size());
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    GuardedPcm pcm;
    EXPECT_EQ(dec.DecodeFrame(cut.data(), static_cast<int32_t>(cut.size()), pcm.out(), 7776), 0);
    EXPECT_TRUE(pcm.untouched());
    EXPECT_GE(dec.pcmBytes, 0);
    EXPECT_LE(dec.pcmBytes, 7776);
    if (keep >= 120000) {
      // The header was readable: geometry and the announced audio are known.
      EXPECT_EQ(dec.decoder->height, 576);
      EXPECT_EQ(dec.sampleRate, 48000);
      EXPECT_EQ(dec.pcmBytes, 7680);
    } else {
      EXPECT_EQ(dec.decoder->width, 0);
      EXPECT_EQ(dec.sampleRate, 0);
    }
  }

  // A frame given with the Init buffer's size smaller than a 625/50 frame.
  kotest::GuardedBuffer small(pal.frame(0), 130000);
  ClsDVaudio dec;
  ASSERT_EQ(dec.Init(small.data(), 130000, nullptr, 0), 1);
  EXPECT_EQ(dec.DecodeFrame(nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(dec.DecodeFrame(nullptr, 144000, nullptr, 0), 0) << "the size never exceeds the Init buffer";

  // A 525/60 frame fills exactly 120000 bytes and decodes.
  const Clip ntsc = GoodClip(TvSystem::k525_60, 1);
  const kotest::GuardedBuffer exact(ntsc.frame(0), 120000);
  ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(dec.DecodeFrame(exact.data(), 120000, nullptr, 0), 1);
}

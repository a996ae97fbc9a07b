// Reading video and audio, seeking and skipping.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "FfmpegClips.h"
#include "Process.h"
#include "TesselFixture.h"

namespace tesseltest {
namespace {

using dvsynth::TvSystem;

class ReadVideo : public TesselTest {
 protected:
  ComPtr<ITessel> OpenCompressed(const std::string& path) {
    ComPtr<ITessel> t = NewTessel();
    t->put_CompressedVideo(VARIANT_TRUE);
    EXPECT_EQ(t->OpenFile(Name(path).get()), S_OK);
    return t;
  }
  Block Next(ITessel* t) {
    ComPtr<IUnknown> v;
    EXPECT_EQ(t->ReadVideo(v.put()), S_OK);
    return Inspect(v.get());
  }
  static std::vector<uint8_t> FrameBytes(const dvsynth::Clip& clip, size_t i) {
    return std::vector<uint8_t>(clip.frame(i), clip.frame(i) + clip.frameSize);
  }
};

TEST_F(ReadVideo, StoredFramesStampedByFrame) {
  const dvsynth::Clip pal = dvsynth::MakeClip(Options(TvSystem::k625_50), 3);
  ComPtr<ITessel> t = OpenCompressed(Save(pal, "pal.dv"));
  const Block b0 = Next(t.get()), b1 = Next(t.get());
  ASSERT_TRUE(b0.present && b1.present);
  EXPECT_EQ(b0.bytes, FrameBytes(pal, 0));
  EXPECT_EQ(b0.time, 0.0);
  EXPECT_EQ(b0.duration, 40.0);
  EXPECT_EQ(b0.discontinuity, -1);
  EXPECT_EQ(b1.bytes, FrameBytes(pal, 1));
  EXPECT_EQ(b1.time, 40.0);
  EXPECT_EQ(b1.duration, 40.0);
  EXPECT_EQ(b1.discontinuity, 0);
  double now = 0;
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 80.0);
  EXPECT_TRUE(Next(t.get()).present);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(Next(t.get()).present);  // end of stream stays put
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 120.0);

  const dvsynth::Clip ntsc = dvsynth::MakeClip(Options(TvSystem::k525_60), 3);
  t = OpenCompressed(Save(ntsc, "ntsc.dv"));
  Next(t.get());
  Next(t.get());
  const Block b2 = Next(t.get());
  EXPECT_EQ(b2.bytes, FrameBytes(ntsc, 2));
  EXPECT_EQ(b2.time, 66.73333333333333);
  EXPECT_EQ(b2.duration, 33.36666666666667);
}

TEST_F(ReadVideo, SeekStartsInsideTheFrame) {
  const dvsynth::Clip pal = dvsynth::MakeClip(Options(TvSystem::k625_50), 20);
  ComPtr<ITessel> t = OpenCompressed(Save(pal, "pal.dv"));
  Next(t.get());
  ASSERT_EQ(t->Seek(530.0), S_OK);
  const Block b13 = Next(t.get()), b14 = Next(t.get());
  EXPECT_EQ(b13.bytes, FrameBytes(pal, 13));
  EXPECT_EQ(b13.time, 530.0);
  EXPECT_EQ(b13.duration, 30.0);
  EXPECT_EQ(b13.discontinuity, -1);
  EXPECT_EQ(b14.bytes, FrameBytes(pal, 14));
  EXPECT_EQ(b14.time, 560.0);
  EXPECT_EQ(b14.duration, 40.0);

  ASSERT_EQ(t->SkipVideo(-200.0), S_OK);  // 600 - 200
  const Block back = Next(t.get());
  EXPECT_EQ(back.bytes, FrameBytes(pal, 10));
  EXPECT_EQ(back.time, 400.0);
  EXPECT_EQ(back.discontinuity, -1);
}

TEST_F(ReadVideo, NtscSeekUsesTheEpsilon) {
  const dvsynth::Clip ntsc = dvsynth::MakeClip(Options(TvSystem::k525_60), 70);
  ComPtr<ITessel> t = OpenCompressed(Save(ntsc, "ntsc.dv"));
  ASSERT_EQ(t->Seek(2102.1), S_OK);
  const Block b = Next(t.get());
  EXPECT_EQ(b.bytes, FrameBytes(ntsc, 63));
  EXPECT_EQ(b.time, 2102.0);
  EXPECT_DOUBLE_EQ(b.time + b.duration, 64 * 1000.0 / kNtscRate);
}

TEST_F(ReadVideo, ClampsAndModes) {
  const dvsynth::Clip pal = dvsynth::MakeClip(Options(TvSystem::k625_50), 10);
  ComPtr<ITessel> t = OpenCompressed(Save(pal, "pal.dv"));
  ASSERT_EQ(t->Seek(-5.0), S_OK);
  EXPECT_EQ(Next(t.get()).bytes, FrameBytes(pal, 0));
  ASSERT_EQ(t->Seek(99999.0), S_OK);
  double now = 0;
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 400.0);
  const Block last = Next(t.get());
  EXPECT_EQ(last.bytes, FrameBytes(pal, 9));
  EXPECT_FALSE(Next(t.get()).present);

  ComPtr<ITessel> closed = NewTessel();
  EXPECT_FALSE(Next(closed.get()).present);
  EXPECT_EQ(closed->Seek(10.0), kInvalidOperation);
}

TEST_F(ReadVideo, PicturesThroughTheConverter) {
  const dvsynth::Clip pal = dvsynth::MakeClip(Options(TvSystem::k625_50), 3);
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(Save(pal, "pal.dv")).get()), S_OK);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Block b = Next(t.get());
    ASSERT_TRUE(b.present);
    EXPECT_EQ(b.mediaType, 201);
    EXPECT_EQ(b.time, i * 40.0);
    EXPECT_EQ(b.duration, 40.0);
  }
  EXPECT_FALSE(Next(t.get()).present);
}

TEST_F(ReadVideo, OneCallTriesFiftyOneFrames) {
  dvsynth::Clip pal = dvsynth::MakeClip(Options(TvSystem::k625_50), 70);
  std::fill(pal.frame(1), pal.frame(61), 0);
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(Save(pal, "gaps.dv")).get()), S_OK);
  ASSERT_TRUE(Next(t.get()).present);
  EXPECT_FALSE(Next(t.get()).present);  // frames 1 to 51
  double now = 0;
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 52 * 40.0);
  const Block b = Next(t.get());  // 52 to 60 passed over, then 61
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.time, 61 * 40.0);
  EXPECT_EQ(b.duration, 40.0);
}

TEST_F(ReadVideo, FramesWithoutAPictureArePassedOver) {
  dvsynth::Clip pal = dvsynth::MakeClip(Options(TvSystem::k625_50), 14);
  std::fill(pal.frame(10), pal.frame(10) + pal.frameSize, 0);
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(Save(pal, "gap.dv")).get()), S_OK);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Next(t.get()).present) << i;
  const Block b = Next(t.get());
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.time, 11 * 40.0);
  EXPECT_EQ(b.duration, 40.0);
  double now = 0;
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 12 * 40.0);
}

// ---- audio ----

struct AudioCase {
  TvSystem system;
  int sampleRate;
};

std::string Describe(const testing::TestParamInfo<AudioCase>& info) {
  return std::string(info.param.system == TvSystem::k625_50 ? "Pal" : "Ntsc") + std::to_string(info.param.sampleRate);
}

class ReadAudio : public TesselTest {
 protected:
  static Block NextSamples(ITessel* t, LONG n) {
    ComPtr<IUnknown> a;
    EXPECT_EQ(t->ReadAudioSamples(n, a.put()), S_OK);
    return Inspect(a.get());
  }
};

class ReadAllAudio : public ReadAudio, public testing::WithParamInterface<AudioCase> {};

TEST_P(ReadAllAudio, BlocksOfAnySizeJoinToTheSynthesisedPcm) {
  const AudioCase c = GetParam();
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(c.system, c.sampleRate), 12);
  const std::string path = Save(clip, "a.dv");
  for (LONG n : {1000, 1920, 4801, 0}) {
    SCOPED_TRACE(n);
    ComPtr<ITessel> t = NewTessel();
    ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
    std::vector<int16_t> pcm;
    double expectedStart = 0;
    size_t samples = 0, blocks = 0;
    Block last;
    for (;;) {
      const Block b = NextSamples(t.get(), n);
      if (!b.present) break;
      const std::vector<int16_t> part = PcmOf(b);
      EXPECT_EQ(b.discontinuity, blocks == 0 ? -1 : 0);
      EXPECT_DOUBLE_EQ(b.time, expectedStart);
      EXPECT_DOUBLE_EQ(b.duration, part.size() / 2 * 1000.0 / c.sampleRate);
      samples += part.size() / 2;
      expectedStart = samples * 1000.0 / c.sampleRate;
      pcm.insert(pcm.end(), part.begin(), part.end());
      last = b;
      ++blocks;
    }
    EXPECT_EQ(pcm, clip.pcm);
    if (n > 0 && clip.pcm.size() / 2 % n) {
      EXPECT_LT(PcmOf(last).size() / 2, static_cast<size_t>(n));
    }
    EXPECT_FALSE(NextSamples(t.get(), n).present);
    double now = 0;
    t->get_audioCurrentTime(&now);
    EXPECT_DOUBLE_EQ(now, expectedStart);
  }
}

INSTANTIATE_TEST_SUITE_P(SystemsAndRates, ReadAllAudio,
                         testing::Values(AudioCase{TvSystem::k625_50, 48000}, AudioCase{TvSystem::k625_50, 44100},
                                         AudioCase{TvSystem::k625_50, 32000}, AudioCase{TvSystem::k525_60, 48000},
                                         AudioCase{TvSystem::k525_60, 44100}, AudioCase{TvSystem::k525_60, 32000}),
                         Describe);

TEST_F(ReadAudio, DurationAndSampleRequests) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k625_50), 4);
  const std::string path = Save(clip, "a.dv");
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
  ComPtr<IUnknown> a;
  ASSERT_EQ(t->ReadAudio(40.0, a.put()), S_OK);
  Block b = Inspect(a.get());
  EXPECT_EQ(b.bytes.size(), 18u + 7680u);
  EXPECT_EQ(b.time, 0.0);
  EXPECT_EQ(b.duration, 40.0);
  EXPECT_EQ(b.discontinuity, -1);
  ASSERT_EQ(t->ReadAudio(40.0, a.put()), S_OK);
  b = Inspect(a.get());
  EXPECT_EQ(b.time, 40.0);
  EXPECT_EQ(b.duration, 40.0);
  EXPECT_EQ(b.discontinuity, 0);
  EXPECT_EQ(PcmOf(b), clip.framePcm(1));

  ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
  const double starts[] = {0.0, 20.833333333333332, 41.666666666666664};
  for (double start : starts) {
    b = NextSamples(t.get(), 1000);
    EXPECT_EQ(b.bytes.size(), 18u + 4000u);
    EXPECT_EQ(b.time, start);
  }

  ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
  b = NextSamples(t.get(), 0);
  EXPECT_EQ(PcmOf(b), clip.framePcm(0));
  ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
  ASSERT_EQ(t->ReadAudio(0.0, a.put()), S_OK);
  EXPECT_EQ(PcmOf(Inspect(a.get())), clip.framePcm(0));

  ComPtr<ITessel> closed = NewTessel();
  EXPECT_FALSE(NextSamples(closed.get(), 100).present);
}

TEST_F(ReadAudio, SeekDropsAudioUpToTheRequestedTime) {
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k625_50), 250);
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(Save(clip, "long.dv")).get()), S_OK);
  NextSamples(t.get(), 5000);
  ASSERT_EQ(t->Seek(1010.0), S_OK);
  double now = 0;
  t->get_audioCurrentTime(&now);
  EXPECT_EQ(now, 1010.0);
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 1010.0);
  const Block b = NextSamples(t.get(), 100);
  EXPECT_EQ(b.time, 1010.0);
  EXPECT_EQ(b.discontinuity, -1);
  const std::vector<int16_t> expected(clip.pcm.begin() + 48480 * 2, clip.pcm.begin() + 48580 * 2);
  EXPECT_EQ(PcmOf(b), expected);

  // Audio ahead of video: the negative skip brings video to the audio time.
  ASSERT_EQ(t->SkipAudio(200.0), S_OK);
  t->get_audioCurrentTime(&now);
  EXPECT_DOUBLE_EQ(now, 1212.0833333333333);
  ASSERT_EQ(t->SkipAudio(-1.0), S_OK);
  t->get_videoCurrentTime(&now);
  EXPECT_EQ(now, 1212.0);
}

// Thirteen hours of 625/50 (a sparse file with real frames at both ends): the audio position
// passes 2^31 samples, and audio read near the end is that end's own samples at their own times.
TEST_F(ReadAudio, ThirteenHoursReadTheRightSamplesNearTheEnd) {
  const int64_t frames = 13LL * 3600 * 25;
  const dvsynth::Clip clip = dvsynth::MakeClip(Options(TvSystem::k625_50), 3);
  const std::string path = File("long.dv");
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, frames * 144000), 0);
    ASSERT_EQ(::pwrite(fd, clip.bytes.data(), clip.bytes.size(), 0), static_cast<ssize_t>(clip.bytes.size()));
    const off_t tail = (frames - 3) * 144000;
    ASSERT_EQ(::pwrite(fd, clip.bytes.data(), clip.bytes.size(), tail), static_cast<ssize_t>(clip.bytes.size()));
    ::close(fd);
  }
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(path).get()), S_OK);
  double duration = 0;
  t->get_audioDuration(&duration);
  EXPECT_EQ(duration, 46800000.0);

  const double tailMs = (frames - 3) * 40.0;
  ASSERT_EQ(t->Seek(tailMs), S_OK);
  double now = 0;
  t->get_audioCurrentTime(&now);
  EXPECT_EQ(now, tailMs);
  for (size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    ComPtr<IUnknown> a;
    ASSERT_EQ(t->ReadAudio(40.0, a.put()), S_OK);
    const Block b = Inspect(a.get());
    ASSERT_TRUE(b.present);
    EXPECT_EQ(b.time, tailMs + 40.0 * f);
    EXPECT_EQ(b.duration, 40.0);
    EXPECT_EQ(PcmOf(b), clip.framePcm(f));
  }
  ComPtr<IUnknown> after;
  EXPECT_EQ(t->ReadAudioSamples(1920, after.put()), S_OK);
  EXPECT_FALSE(after);
  t->get_audioCurrentTime(&now);
  EXPECT_EQ(now, 46800000.0);

  // A request beyond the 32-bit sample count is refused, not answered with a short block.
  ASSERT_EQ(t->Seek(0.0), S_OK);
  ComPtr<IUnknown> whole;
  EXPECT_EQ(t->ReadAudio(46800000.0, whole.put()), kInvalidArgument);
  EXPECT_FALSE(whole);
}

// Frames whose audio cannot be decoded (the header and the audio description of sequence 0 gone, a
// reserved frequency code, an AAUX pack naming the other system) stand for silence of their
// nominal length: the PCM is as long as the undamaged file's and every other frame's samples sit
// where ffmpeg's decode of the undamaged file has them.
TEST_F(ReadAudio, UndecodableFramesKeepTheSamplePositionsOfTheRest) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  using kotest::FfmpegDv;
  const struct {
    const char* name;
    void (*damage)(uint8_t* frame, int frameSize);
  } kinds[] = {
      {"header and sequence 0 gone", [](uint8_t* f, int) { std::fill_n(f, 12000, 0); }},
      {"reserved frequency code", [](uint8_t* f, int n) { dvsynth::SetAauxFrequencyCode(f, n, 5); }},
      {"AAUX pack of the other system",
       [](uint8_t* f, int n) {
         for (int s = 0; s < n / 12000; ++s)
           for (int k = 0; k < 9; ++k) {
             uint8_t* pack = f + s * 12000 + (6 + 16 * k) * 80 + 3;
             if (pack[0] == 0x50) pack[3] ^= 0x20;
           }
       }},
  };
  const size_t damagedFrames[] = {5, 6, 12};
  for (FfmpegDv kind : {FfmpegDv::Pal, FfmpegDv::Ntsc}) {
    const std::string good = File("good.dv");
    ASSERT_EQ(kotest::MakeFfmpegDv(kind, 20, good), "");
    const std::string reference = FfmpegAudio(good);
    std::vector<uint8_t> bytes = ReadBytes(good);
    const bool pal = (bytes[3] & 0x80) != 0;
    const int frameSize = pal ? 144000 : 120000;
    const size_t frames = bytes.size() / frameSize;
    // Where each frame's samples start, from the sample counts its AAUX source pack announces.
    std::vector<size_t> start(frames + 1, 0);
    for (size_t i = 0; i < frames; ++i) {
      const uint8_t* pack = bytes.data() + i * frameSize + 4323;
      ASSERT_EQ(pack[0], 0x50);
      start[i + 1] = start[i] + (pal ? 1896 : 1580) + (pack[1] & 0x3F);
    }
    ASSERT_EQ(start[frames] * 4, reference.size());
    for (const auto& k : kinds) {
      SCOPED_TRACE(testing::Message() << kotest::FfmpegDvName(kind) << ", " << k.name);
      std::vector<uint8_t> damaged = bytes;
      for (size_t f : damagedFrames) k.damage(damaged.data() + f * frameSize, frameSize);
      const std::string path = File("damaged.dv");
      WriteBytes(path, damaged.data(), damaged.size());
      const std::vector<uint8_t> pcm = ServerAudio(path);
      ASSERT_EQ(pcm.size(), reference.size());
      for (size_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const bool hit = std::find(std::begin(damagedFrames), std::end(damagedFrames), i) != std::end(damagedFrames);
        const size_t from = start[i] * 4, count = (start[i + 1] - start[i]) * 4;
        if (hit) {
          EXPECT_TRUE(std::all_of(pcm.begin() + from, pcm.begin() + from + count, [](uint8_t b) { return b == 0; }));
        } else {
          EXPECT_EQ(std::memcmp(pcm.data() + from, reference.data() + from, count), 0);
        }
      }
    }
  }
}

TEST_F(ReadAudio, FfmpegFilesMatchFfmpegsOwnDecode) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const std::string dv = File("ff.dv"), pcm = File("ff.pcm");
  ASSERT_EQ(kotest::RunFfmpeg({"-f",   "lavfi",     "-i",       "testsrc2=size=720x576:rate=25",
                               "-f",   "lavfi",     "-i",       "sine=frequency=600:sample_rate=48000",
                               "-t",   "1",         "-ac",      "2",
                               "-c:v", "dvvideo",   "-pix_fmt", "yuv420p",
                               "-c:a", "pcm_s16le", "-f",       "dv",
                               dv})
                .exitCode,
            0);
  ASSERT_EQ(kotest::RunFfmpeg({"-i", dv, "-f", "s16le", "-ac", "2", pcm}).exitCode, 0);
  const std::vector<uint8_t> ref = ReadBytes(pcm);
  ComPtr<ITessel> t = NewTessel();
  ASSERT_EQ(t->OpenFile(Name(dv).get()), S_OK);
  std::vector<uint8_t> ours;
  for (;;) {
    const Block b = NextSamples(t.get(), 1234);
    if (!b.present) break;
    ours.insert(ours.end(), b.bytes.begin() + 18, b.bytes.end());
  }
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(ours.size(), ref.size());
  EXPECT_TRUE(ours == ref);
}

}  // namespace
}  // namespace tesseltest

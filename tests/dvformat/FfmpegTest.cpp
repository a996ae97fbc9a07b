#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"
#include "dvformat/ClsDVaudio.h"
#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"

using kotessel::dvformat::ClsDVaudio;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes a raw DV file frame by frame and returns all PCM bytes, checking each frame decodes.
std::string DecodeFile(const std::vector<uint8_t>& file, int expectRate, int* frames) {
  std::string pcm;
  ClsDVaudio dec;
  if (dec.Init(nullptr, 0, nullptr, 0) != 1 || file.size() < 4) return pcm;
  const size_t frameSize = kotessel::dvformat::FrameSizeForDsf(file[3]);
  *frames = 0;
  for (size_t off = 0; off + frameSize <= file.size(); off += frameSize) {
    std::vector<uint8_t> frame(file.begin() + off, file.begin() + off + frameSize);
    EXPECT_EQ(dec.DecodeFrame(frame.data(), static_cast<int32_t>(frameSize), nullptr, 0), 1) << "frame " << *frames;
    EXPECT_EQ(dec.sampleRate, expectRate);
    pcm.append(reinterpret_cast<const char*>(dec.pcmBuffer), dec.pcmBytes);
    ++*frames;
  }
  return pcm;
}

struct FfmpegCase {
  const char* name;
  int height;
  const char* rate;      // video frame rate
  const char* duration;  // about ten frames
  int audioRate;
  std::vector<std::string> encode;  // output options
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.name; }

class FfmpegFiles : public testing::TestWithParam<FfmpegCase> {};

// Files written by Debian's ffmpeg decode to exactly the PCM ffmpeg itself decodes from them.
TEST_P(FfmpegFiles, DecodeLikeFfmpeg) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const FfmpegCase& c = GetParam();
  kotest::TempDir dir;
  const std::string path = dir.file("clip.dv");
  std::vector<std::string> args = {
      "-f", "lavfi",    "-i",  "testsrc2=size=720x" + std::to_string(c.height) + ":rate=" + c.rate,
      "-f", "lavfi",    "-i",  "sine=frequency=997:beep_factor=3:sample_rate=" + std::to_string(c.audioRate),
      "-t", c.duration, "-ac", "2"};
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  args.push_back(path);
  const auto made = kotest::RunFfmpeg(args);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const auto decoded = kotest::RunFfmpeg({"-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  ASSERT_FALSE(decoded.out.empty());

  const auto file = ReadAll(path);
  const int frameSize = c.height == 576 ? kotessel::dvformat::kFrameSize625 : kotessel::dvformat::kFrameSize525;
  ASSERT_EQ(file.size() % frameSize, 0u);
  int frames = 0;
  const std::string ours = DecodeFile(file, c.audioRate, &frames);
  EXPECT_GE(frames, 9);
  EXPECT_EQ(ours.size(), decoded.out.size());
  EXPECT_TRUE(ours == decoded.out) << "PCM differs";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FfmpegFiles,
    testing::Values(FfmpegCase{"pal_dv", 576, "25", "0.4", 48000, {"-target", "pal-dv"}},
                    FfmpegCase{"ntsc_dv", 480, "30000/1001", "0.3337", 48000, {"-target", "ntsc-dv"}},
                    FfmpegCase{"pal_44100",
                               576,
                               "25",
                               "0.4",
                               44100,
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "dv"}},
                    FfmpegCase{"pal_32000",
                               576,
                               "25",
                               "0.4",
                               32000,
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "dv"}}),
    [](const testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

// Clips the synthesiser writes read in ffmpeg with the same audio: an outside check of the test material.
TEST(SynthesisedFiles, FfmpegReadsTheSameAudio) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  kotest::TempDir dir;
  for (auto system : {dvsynth::TvSystem::k525_60, dvsynth::TvSystem::k625_50}) {
    SCOPED_TRACE(system == dvsynth::TvSystem::k625_50 ? "625/50" : "525/60");
    dvsynth::ClipOptions options;
    options.system = system;
    options.audio = dvsynth::AudioKind::Counter;
    const std::string path = dir.file("synth.dv");
    const auto clip = dvsynth::WriteClipFile(options, 6, path);
    EXPECT_EQ(ReadAll(path).size(), 6u * clip.frameSize);
    const auto decoded = kotest::RunFfmpeg({"-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    ASSERT_EQ(decoded.out.size(), clip.pcm.size() * 2);
    EXPECT_EQ(std::memcmp(decoded.out.data(), clip.pcm.data(), decoded.out.size()), 0);
  }
}

}  // namespace

namespace {

using namespace dvsynth;

// Frames of 12-bit audio made by hand from 32 kHz synthesised frames.
Clip TwelveBitClip(TvSystem system, int rate, bool secondPair) {
  ClipOptions options;
  options.system = system;
  options.sampleRate = rate;
  options.picture = PictureKind::StillPattern;
  Clip clip = MakeClip(options, 3);
  for (size_t i = 0; i < clip.frameCount(); ++i) SetTwelveBitAudio(clip.frame(i), clip.frameSize, secondPair);
  return clip;
}

}  // namespace

// 12-bit audio at 32 kHz decodes to exactly the first pair, with a second pair recorded beside it
// or silent: what ffmpeg gives as its first audio stream, never a mix of both pairs.
TEST(TwelveBitAudio, FirstPairExactlyAsFfmpegDecodesIt) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  kotest::TempDir dir;
  for (auto system : {TvSystem::k625_50, TvSystem::k525_60})
    for (bool secondPair : {true, false}) {
      SCOPED_TRACE(testing::Message() << (system == TvSystem::k625_50 ? "625/50" : "525/60")
                                      << (secondPair ? ", four channels" : ", second pair silent"));
      const Clip clip = TwelveBitClip(system, 32000, secondPair);
      const std::string path = dir.file("twelve.dv");
      ASSERT_TRUE(WriteClip(clip, path));
      const auto decoded = kotest::RunFfmpeg({"-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
      ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
      int frames = 0;
      ClsDVaudio dec;
      ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
      std::string ours;
      for (size_t i = 0; i < clip.frameCount(); ++i) {
        ASSERT_EQ(dec.DecodeFrame(clip.frame(i), clip.frameSize, nullptr, 0), 1);
        EXPECT_EQ(dec.quantization, 12);
        ours.append(reinterpret_cast<const char*>(dec.pcmBuffer), dec.pcmBytes);
        ++frames;
      }
      ASSERT_EQ(ours.size(), decoded.out.size());
      EXPECT_TRUE(ours == decoded.out);
      // The codes span the nonlinear scale: samples far beyond the 12-bit range show up.
      const int16_t* pcm = reinterpret_cast<const int16_t*>(ours.data());
      EXPECT_TRUE(std::any_of(pcm, pcm + ours.size() / 2, [](int16_t v) { return v > 20000; }));
    }
}

// 12-bit audio at 48 kHz does not exist; libdv would fill only part of such a frame.
TEST(TwelveBitAudio, OtherRatesAreUndecodable) {
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    const Clip clip = TwelveBitClip(TvSystem::k625_50, rate, true);
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(dec.DecodeFrame(clip.frame(0), clip.frameSize, nullptr, 0), 0);
    EXPECT_EQ(dec.sampleRate, rate);  // still an audio description
  }
}

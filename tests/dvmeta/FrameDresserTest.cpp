// Sound, timecode and date put into frames from ffmpeg's bare encoder (which leaves the audio
// blocks and the subcode empty), read back by libdv's decoder and by ffmpeg.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "Process.h"
#include "TempDir.h"
#include "WavBytes.h"
#include "dvformat/ClsDVaudio.h"
#include "dvmeta/FrameDresser.h"
#include "dvmeta/FrameInfo.h"

using kotessel::dvformat::ClsDVaudio;

namespace {

std::vector<uint8_t> BareFrames(const kotest::TempDir& dir, bool is625, int frames) {
  const std::string raw = dir.file("bare.dv");
  const auto made = kotest::RunFfmpeg(
      {"-f", "lavfi", "-i", std::string("testsrc2=size=720x") + (is625 ? "576:rate=25" : "480:rate=30000/1001"),
       "-frames:v", std::to_string(frames), "-c:v", "dvvideo", "-pix_fmt", is625 ? "yuv420p" : "yuv411p", "-f",
       "rawvideo", raw});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return kotest::ReadFileBytes(raw);
}

std::vector<int16_t> Ramp(size_t frames) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i) {
    s.push_back(static_cast<int16_t>(static_cast<int>(i * 7 % 65535) - 32767));
    s.push_back(static_cast<int16_t>(32767 - static_cast<int>(i * 3 % 65535)));
  }
  return s;
}

struct DressCase {
  bool is625;
  int rate;
  std::vector<int> counts;  // per-channel samples of the first frames
};

TEST(FrameDresser, SoundComesBackSampleForSampleInLibdvAndFfmpeg) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const DressCase cases[] = {
      {true, 48000, {1920, 1920}},
      {true, 32000, {1280, 1280}},
      {false, 48000, {1600, 1602, 1602, 1602, 1602, 1600}},
      {false, 32000, {1068, 1068, 1067}},
      {false, 44100, {1471, 1471, 1472}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.is625 ? "625/50 " : "525/60 ") + std::to_string(c.rate));
    kotest::TempDir dir;
    const int frames = 12;
    const size_t frameSize = c.is625 ? 144000 : 120000;
    auto file = BareFrames(dir, c.is625, frames);
    ASSERT_EQ(file.size(), frameSize * frames);
    size_t total = 0;
    for (int i = 0; i < frames; ++i) total += dvmeta::SamplesInFrame(c.is625, c.rate, i);
    const auto samples = Ramp(total);
    const std::string wav = dir.file("in.wav");
    const auto wavBytes = kotest::WavFileBytes(c.rate, 2, samples);
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(wavBytes.data()), wavBytes.size());

    dvmeta::WavReader sound(wav);
    const auto start = *dvmeta::ParseTimecode(c.is625 ? "10:20:30:12" : "01:00:00;00", c.is625);
    dvmeta::FrameDresser dresser(c.is625, start, dvmeta::RecordingTime{2019, 5, 4, 10, 11, 12}, &sound);
    for (int i = 0; i < frames; ++i) dresser.Dress(file.data() + i * frameSize, frameSize);
    EXPECT_EQ(dresser.paddedSamples(), 0u);
    EXPECT_EQ(dresser.UnusedSamples(), 0u);

    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    std::vector<int16_t> decoded;
    for (int i = 0; i < frames; ++i) {
      ASSERT_EQ(dec.DecodeFrame(file.data() + i * frameSize, static_cast<int32_t>(frameSize), nullptr, 0), 1);
      if (static_cast<size_t>(i) < c.counts.size()) {
        EXPECT_EQ(dec.samplesThisFrame, c.counts[i]) << "frame " << i;
      }
      decoded.insert(decoded.end(), dec.pcmBuffer, dec.pcmBuffer + dec.pcmBytes / 2);
    }
    EXPECT_TRUE(decoded == samples);

    const std::string dv = dir.file("out.dv");
    std::ofstream(dv, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const auto ff = kotest::RunFfmpeg({"-i", dv, "-f", "s16le", "-"});
    ASSERT_EQ(ff.exitCode, 0) << ff.err;
    EXPECT_TRUE(ff.out == std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2))
        << "ffmpeg decodes other samples";
    const auto probe = kotest::RunProcess(
        {"ffprobe", "-v", "warning", "-show_entries", "format_tags=timecode", "-of", "default=nw=1:nk=1", dv});
    EXPECT_EQ(probe.out, std::string(c.is625 ? "10:20:30:12" : "01:00:00;00") + "\n");
    EXPECT_EQ(probe.err.find("timecode is invalid"), std::string::npos) << probe.err;
    const auto last = dvmeta::ParseFrame(file.data() + (frames - 1) * frameSize, frameSize);
    EXPECT_EQ(dvmeta::FormatTimecode(*last.timecode), c.is625 ? "10:20:30:23" : "01:00:00;11");
    EXPECT_EQ(dvmeta::FormatIso(*last.recorded), "2019-05-04T10:11:12");
  }
}

TEST(FrameDresser, ShortSoundIsPaddedLongSoundCounted) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  kotest::TempDir dir;
  auto file = BareFrames(dir, true, 3);
  for (size_t have : {size_t{1000}, size_t{9000}}) {
    SCOPED_TRACE(have);
    const auto samples = Ramp(have);
    const auto bytes = kotest::WavFileBytes(48000, 2, samples);
    const std::string wav = dir.file("in.wav");
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    dvmeta::WavReader sound(wav);
    dvmeta::FrameDresser dresser(true, {}, dvmeta::RecordingTime{2020, 1, 1, 0, 0, 0}, &sound);
    for (int i = 0; i < 3; ++i) dresser.Dress(file.data() + i * 144000, 144000);
    EXPECT_EQ(dresser.paddedSamples(), have < 5760 ? 5760 - have : 0);
    EXPECT_EQ(dresser.UnusedSamples(), have > 5760 ? have - 5760 : 0);
    ClsDVaudio dec;
    ASSERT_EQ(dec.Init(nullptr, 0, nullptr, 0), 1);
    ASSERT_EQ(dec.DecodeFrame(file.data() + 2 * 144000, 144000, nullptr, 0), 1);
    EXPECT_EQ(dec.pcmBuffer[0], have < 5760 ? 0 : samples[2 * 3840]);
  }
  // A frame of the other system is refused, not overrun.
  dvmeta::FrameDresser ntsc(false, {}, dvmeta::RecordingTime{2020, 1, 1, 0, 0, 0}, nullptr);
  EXPECT_THROW(ntsc.Dress(file.data(), 144000), std::runtime_error);
}

}  // namespace

// Sound of more than one format in one file, through the CLI: recordings of another rate inside a
// file's audio stream, on a join of ffmpeg's clips.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CliFixture.h"
#include "FfmpegClips.h"

namespace {

using namespace kotest::cli;
using kotest::RunFfmpeg;

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

double Rms(const std::vector<int16_t>& pcm) {
  double power = 0;
  for (int16_t v : pcm) power += 1.0 * v * v;
  return pcm.empty() ? 0.0 : std::sqrt(power / pcm.size());
}

// Three recordings at 48, 32 and 48 kHz, cat'ed together: the 32 kHz one is heard in `audio`,
// converted to the file's 48 kHz, and said so; the others are as ffmpeg decodes them, in their
// places; `split` gives the 32 kHz recording a file of its own at 32 kHz, and says so.
TEST_F(Cli, ARecordingOfAnotherRateIsHeardInAudioAndKeptBySplit) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  constexpr size_t kFrames = 75, kFrameBytes48 = 1920 * 4;
  const int rates[] = {48000, 32000, 48000};
  std::string joined, decoded[3];
  for (int i = 0; i < 3; ++i) {
    const std::string part = dir.file("r" + std::to_string(i) + ".dv");
    ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, kFrames, part, rates[i]), "");
    joined += readFile(part);
    const auto ref = RunFfmpeg({"-i", part, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    decoded[i] = ref.out;
  }
  const std::string clip = dir.file("join.dv");
  writeFile(clip, joined);

  const auto r = ok({"audio", clip, "-o", dir.file("join.wav")});
  EXPECT_EQ(r.err, "kotessel: " + clip + ": frames 75-149: 32000 Hz converted to 48000 Hz\n");
  // A start inside the recording starts its conversion there.
  EXPECT_EQ(ok({"audio", clip, "-o", dir.file("some.wav"), "--start", "4s", "--duration", "1s"}).err,
            "kotessel: " + clip + ": frames 100-124: 32000 Hz converted to 48000 Hz\n");
  const std::vector<int16_t> some = Samples(readFile(dir.file("some.wav")).substr(44));
  ASSERT_EQ(some.size(), 48000u * 2);
  EXPECT_GT(Rms(some), 1000.0);
  EXPECT_EQ(ok({"audio", clip, "-o", dir.file("none.wav"), "--duration", "3s"}).err, "");
  const std::string data = readFile(dir.file("join.wav")).substr(44);
  ASSERT_EQ(data.size(), 3 * kFrames * kFrameBytes48);
  EXPECT_TRUE(data.substr(0, kFrames * kFrameBytes48) == decoded[0]);
  EXPECT_TRUE(data.substr(2 * kFrames * kFrameBytes48) == decoded[2]);

  // Converted back to 32 kHz by ffmpeg, the recording is ffmpeg's own decode of it, late by the
  // conversion's lag (28 of its samples): 1.3 steps of 16 bits apart, root mean square (64 dB
  // below the tone), measured; up to 77 steps only where the tone's beeps start and stop, edges
  // that carry sound up to 16 kHz, which two conversions in a row cannot both keep.
  const std::vector<int16_t> run = Samples(data.substr(kFrames * kFrameBytes48, kFrames * kFrameBytes48));
  EXPECT_GT(Rms(run), 1000.0) << "the 32 kHz recording is not heard";
  writeFile(dir.file("run.raw"), data.substr(kFrames * kFrameBytes48, kFrames * kFrameBytes48));
  const auto back = RunFfmpeg({"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", dir.file("run.raw"), "-ar", "32000",
                               "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  const std::vector<int16_t> got = Samples(back.out), want = Samples(decoded[1]);
  ASSERT_EQ(want.size(), kFrames * 1280 * 2);
  ASSERT_EQ(got.size(), want.size());
  struct Fit {
    int lag = -1;
    double rms = 1e9;
    int worst = 0;
  } best;
  for (int lag = 0; lag <= 64; ++lag) {
    Fit fit{lag, 0, 0};
    size_t n = 0;
    for (size_t i = 64 + lag; i + 64 < got.size() / 2; ++i)
      for (int ch = 0; ch < 2; ++ch, ++n) {
        const int e = std::abs(got[2 * i + ch] - want[2 * (i - lag) + ch]);
        fit.rms += 1.0 * e * e;
        fit.worst = std::max(fit.worst, e);
      }
    fit.rms = std::sqrt(fit.rms / n);
    if (fit.rms < best.rms) best = fit;
  }
  EXPECT_EQ(best.lag, 28);
  EXPECT_LE(best.rms, 2.0);
  EXPECT_LE(best.worst, 100);

  const auto split = ok({"split", clip, "-o", dir.file("parts")});
  const std::string part = dir.file("parts/1970.01.01_00-00-00-2.dv");
  EXPECT_NE(split.err.find(part + " keeps its own 32000 Hz audio (the whole file's audio is 48000 Hz)\n"),
            std::string::npos)
      << split.err;
  EXPECT_EQ(std::count(split.err.begin(), split.err.end(), '\n'), 1) << split.err;
  EXPECT_EQ(readFile(part).size(), kFrames * 144000);
  EXPECT_NE(ok({"info", part}).out.find("32000 Hz"), std::string::npos);
  EXPECT_EQ(ok({"audio", part, "-o", dir.file("part.wav")}).err, "");
  EXPECT_TRUE(readFile(dir.file("part.wav")).substr(44) == decoded[1]);
}

}  // namespace

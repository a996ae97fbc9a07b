// The CLI as people use it beside ffmpeg: its time syntax, its messages, many files at once,
// DV from pipes, and the libraries' lines summed up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliFixture.h"
#include "FfmpegClips.h"

namespace {

using kotest::FfmpegDv;
using kotest::ProcessResult;
using kotest::RunFfmpeg;
using namespace kotest::cli;

class Usage : public Cli {
 protected:
  // An ffmpeg clip of `frames` frames, made once per test.
  std::string ffmpegClip(FfmpegDv kind, int frames, const std::string& name) {
    const std::string path = dir.file(name);
    const std::string why = kotest::MakeFfmpegDv(kind, frames, path);
    EXPECT_TRUE(why.empty()) << why;
    return path;
  }
};

// A bare number is seconds; decimals, frames and timecodes name the exact sample and frame.
TEST_F(Usage, TimesNameTheExactSampleAndFrame) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (FfmpegDv kind : {FfmpegDv::Pal, FfmpegDv::Ntsc}) {
    SCOPED_TRACE(kotest::FfmpegDvName(kind));
    const std::string clip = ffmpegClip(kind, 75, "clip.dv");
    ok({"-y", "audio", clip, "-o", dir.file("all.wav")});
    const std::string all = readFile(dir.file("all.wav")).substr(44);
    struct Case {
      std::vector<std::string> range;
      size_t first, count;  // samples
    };
    const Case cases[] = {
        {{"--start", "1.001s", "--duration", "0.5"}, 48048, 24000},
        {{"--start", "1.001", "--duration", "500ms"}, 48048, 24000},
        {{"--start", "0:01.001", "--duration", "1.5"}, 48048, 72000},
        {{"--start", "0.0000209", "--duration", "0.0000209"}, 1, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.range[1]);
      std::vector<std::string> args = {"-y", "audio", clip, "-o", dir.file("part.wav")};
      args.insert(args.end(), c.range.begin(), c.range.end());
      ok(args);
      const std::string part = readFile(dir.file("part.wav")).substr(44);
      ASSERT_EQ(part.size(), c.count * 4);
      EXPECT_TRUE(part == all.substr(c.first * 4, c.count * 4));
    }
    // Frames and timecodes count from the clip's first frame, at its own rate.
    const bool pal = kind == FfmpegDv::Pal;
    const size_t frameBytes = pal ? 144000 : 120000;
    const std::string dv = readFile(clip);
    for (const char* start : {"30f", pal ? "00:00:01:05" : "00:00:01:00", pal ? "1.2" : "1.001"}) {
      SCOPED_TRACE(start);
      ok({"-y", "copy", clip, dir.file("part.dv"), "--start", start, "--count", "2"});
      const std::string part = readFile(dir.file("part.dv"));
      ASSERT_EQ(part.size(), 2 * frameBytes);
      EXPECT_EQ(part.compare(80, frameBytes - 80, dv, 30 * frameBytes + 80, frameBytes - 80), 0);
    }
  }
  const std::string clip = dir.file("clip.dv");  // 525/60 now
  fails({"copy", clip, dir.file("x.dv"), "--start", "00:00:00:30"}, "--start 00:00:00:30: not a timecode of 525/60");
  fails({"copy", clip, dir.file("x.dv"), "--start", "2.5x"}, "--start 2.5x: not a time");
}

}  // namespace

// Packs of frames the synthesiser, ffmpeg's muxer and ffmpeg's bare encoder wrote, before and
// after damage, and packs written into frames that had none.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameInfo.h"
#include "dvmeta/FrameStamp.h"
#include "dvsynth/DvSynth.h"

namespace {

using dvmeta::FrameInfo;
using dvmeta::ParseFrame;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Tc(const FrameInfo& f) { return f.timecode ? dvmeta::FormatTimecode(*f.timecode) : "null"; }
std::string Rec(const FrameInfo& f) { return f.recorded ? dvmeta::FormatIso(*f.recorded) : "null"; }

struct SynthCase {
  const char* name;
  dvsynth::TvSystem system;
  int displaySelect, rate;
  const char *sampling, *aspect;
};

TEST(FrameInfo, SynthesisedFramesCarryTheirPacks) {
  const SynthCase cases[] = {
      {"625 4:3 48k", dvsynth::TvSystem::k625_50, 0, 48000, "4:2:0", "16:15"},
      {"625 16:9 32k", dvsynth::TvSystem::k625_50, 2, 32000, "4:2:0", "64:45"},
      {"525 4:3 44.1k", dvsynth::TvSystem::k525_60, 0, 44100, "4:1:1", "8:9"},
      {"525 16:9 48k", dvsynth::TvSystem::k525_60, 2, 48000, "4:1:1", "32:27"},
      {"525 14:9 letterbox", dvsynth::TvSystem::k525_60, 1, 48000, "4:1:1", "8:9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dvsynth::ClipOptions o;
    o.system = c.system;
    o.displaySelect = c.displaySelect;
    o.sampleRate = c.rate;
    o.picture = dvsynth::PictureKind::StillPattern;
    o.timecode = {10, 59, 59, 20, false};
    o.recorded = {2019, 12, 31, 23, 59, 59};
    const auto clip = dvsynth::MakeClip(o, 40);
    const FrameInfo first = ParseFrame(clip.frame(0), clip.frameSize);
    const FrameInfo last = ParseFrame(clip.frame(39), clip.frameSize);
    const bool is625 = c.system == dvsynth::TvSystem::k625_50;
    EXPECT_EQ(first.is625, is625);
    EXPECT_EQ(Tc(first), "10:59:59:20");
    EXPECT_EQ(Tc(last), is625 ? "11:00:01:09" : "11:00:00:29");
    EXPECT_EQ(Rec(first), "2019-12-31T23:59:59");
    EXPECT_EQ(Rec(last), "2020-01-01T00:00:00");
    EXPECT_STREQ(first.sampling(), c.sampling);
    EXPECT_EQ(first.sampleAspect().value_or("null"), c.aspect);
    ASSERT_TRUE(first.audio);
    EXPECT_EQ(first.audio->sampleRate, c.rate);
    EXPECT_EQ(first.audio->bits, 16);
    EXPECT_EQ(first.audio->channelPairs, 1);
  }
}

// Damaged frames: whatever is gone reads as absent, the rest as before, and nothing crashes.
TEST(FrameInfo, DamagedFramesGiveNothingForWhatIsGone) {
  dvsynth::ClipOptions o;
  o.picture = dvsynth::PictureKind::StillPattern;
  o.timecode = {1, 2, 3, 4, false};
  const auto clip = dvsynth::MakeClip(o, 1);
  const int size = clip.frameSize;
  auto copy = [&] { return std::vector<uint8_t>(clip.frame(0), clip.frame(0) + size); };

  auto noSubcode = copy();
  dvsynth::RemoveSubcodePacks(noSubcode.data(), size);
  FrameInfo f = ParseFrame(noSubcode.data(), size);
  EXPECT_FALSE(f.timecode);
  EXPECT_EQ(Rec(f), "2001-01-01T00:00:00");

  auto noVaux = copy();
  dvsynth::RemoveVauxPacks(noVaux.data(), size, kotessel::dvformat::kPackNone);
  f = ParseFrame(noVaux.data(), size);
  EXPECT_FALSE(f.sampleAspect());
  EXPECT_EQ(Tc(f), "01:02:03:04");
  EXPECT_EQ(Rec(f), "2001-01-01T00:00:00");  // from AAUX and subcode

  auto bare = copy();
  dvsynth::RemoveSubcodePacks(bare.data(), size);
  dvsynth::RemoveVauxPacks(bare.data(), size, kotessel::dvformat::kPackNone);
  dvsynth::ZeroAauxPacks(bare.data(), size);
  f = ParseFrame(bare.data(), size);
  EXPECT_FALSE(f.timecode || f.recorded || f.audio || f.displaySelect);
  EXPECT_STREQ(f.sampling(), "4:2:0");

  // Cut short: the first sequence's packs are still read.
  f = ParseFrame(clip.frame(0), 12000);
  EXPECT_EQ(Tc(f), "01:02:03:04");
  EXPECT_TRUE(f.audio);
  for (size_t n : {0, 1, 4, 5, 85, 90, 4326, 12001}) EXPECT_NO_FATAL_FAILURE(ParseFrame(clip.frame(0), n)) << n;
  EXPECT_FALSE(ParseFrame(nullptr, 144000).timecode);

  // Noise: anything found must be valid.
  std::mt19937 rng(17);
  std::vector<uint8_t> noise(144000);
  for (int round = 0; round < 20; ++round) {
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    f = ParseFrame(noise.data(), noise.size());
    if (f.timecode) {
      EXPECT_TRUE(dvmeta::IsValidTimecode(*f.timecode, f.is625));
    }
    if (f.recorded) {
      EXPECT_TRUE(dvmeta::IsValidRecordingTime(*f.recorded));
    }
  }
}

// REC ST from VAUX source control, AAUX source control where VAUX has none; the system from the
// frame's layout where its DSF bit was damaged.
TEST(FrameInfo, RecordingStartMarkerAndSystem) {
  for (auto system : {dvsynth::TvSystem::k625_50, dvsynth::TvSystem::k525_60}) {
    dvsynth::ClipOptions o;
    o.system = system;
    o.picture = dvsynth::PictureKind::StillPattern;
    const auto clip = dvsynth::MakeClip(o, 1);
    const int size = clip.frameSize;
    std::vector<uint8_t> frame(clip.frame(0), clip.frame(0) + size);
    EXPECT_EQ(ParseFrame(frame.data(), size).recordingStart, false);
    dvsynth::SetRecordingStart(frame.data(), size, true);
    EXPECT_EQ(ParseFrame(frame.data(), size).recordingStart, true);
    dvsynth::RemoveVauxPacks(frame.data(), size, kotessel::dvformat::kPackVauxSourceControl);
    EXPECT_EQ(ParseFrame(frame.data(), size).recordingStart, false);  // AAUX: not marked
    dvsynth::ZeroAauxPacks(frame.data(), size);
    EXPECT_FALSE(ParseFrame(frame.data(), size).recordingStart);

    frame.assign(clip.frame(0), clip.frame(0) + size);
    frame[3] ^= kotessel::dvformat::kDsfBit;
    const FrameInfo flipped = ParseFrame(frame.data(), size);
    EXPECT_EQ(flipped.is625, system == dvsynth::TvSystem::k625_50);
    EXPECT_EQ(Tc(flipped), "00:00:00:00");
  }
}

TEST(FrameInfo, AudioSourceFields) {
  dvsynth::ClipOptions o;
  o.picture = dvsynth::PictureKind::StillPattern;
  const auto clip = dvsynth::MakeClip(o, 1);
  std::vector<uint8_t> frame(clip.frame(0), clip.frame(0) + clip.frameSize);
  const FrameInfo plain = ParseFrame(frame.data(), frame.size());
  ASSERT_TRUE(plain.audio);
  EXPECT_FALSE(plain.audio->locked);  // libdv writes unlocked audio

  // Locked, 12-bit, two channels in each half: two pairs; with the second half saying "no
  // audio", one.
  for (int s = 0; s < 12; ++s)
    for (int k = 0; k < 9; ++k) {
      uint8_t* pack = frame.data() + kotessel::dvformat::BlockOffset(s, kotessel::dvformat::AudioBlockIndex(k)) +
                      kotessel::dvformat::kDifIdSize;
      if (pack[0] != kotessel::dvformat::kPackAauxSource) continue;
      pack[1] &= 0x7F;
      pack[2] = static_cast<uint8_t>((pack[2] & 0x80) | 0x20 | (s < 6 ? 0x00 : 0x01));
      pack[4] = static_cast<uint8_t>((pack[4] & 0xF8) | 0x01);
    }
  FrameInfo f = ParseFrame(frame.data(), frame.size());
  ASSERT_TRUE(f.audio);
  EXPECT_TRUE(f.audio->locked);
  EXPECT_EQ(f.audio->bits, 12);
  EXPECT_EQ(f.audio->channelPairs, 2);
  for (int s = 6; s < 12; ++s)
    for (int k = 0; k < 9; ++k) {
      uint8_t* pack = frame.data() + kotessel::dvformat::BlockOffset(s, kotessel::dvformat::AudioBlockIndex(k)) +
                      kotessel::dvformat::kDifIdSize;
      if (pack[0] == kotessel::dvformat::kPackAauxSource) pack[2] |= 0x0F;
    }
  EXPECT_EQ(ParseFrame(frame.data(), frame.size()).audio->channelPairs, 1);
}

struct FfmpegCase {
  const char* name;
  std::vector<std::string> args;
  bool is625;
  int frames;
  const char *firstTc, *lastTc, *firstRec, *lastRec;
  bool audio = true;
};

std::string FfprobeValue(const std::string& path, const std::string& entry) {
  const auto r = kotest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "stream=" + entry, "-of", "default=nw=1:nk=1", path});
  std::string v = r.out;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

// What ffmpeg's muxer wrote, first and last frame; sampling and pixel shape as ffprobe reports.
TEST(FrameInfo, FfmpegClipsReadAsFfmpegWroteThem) {
  if (!kotest::HaveProgram("ffmpeg") || !kotest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  const FfmpegCase cases[] = {
      {"625/50 non-drop",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
        "sine=sample_rate=48000:duration=2", "-ac", "2", "-target", "pal-dv", "-timecode", "10:20:30:12", "-metadata",
        "creation_time=2019-05-04T10:11:12Z"},
       true,
       50,
       "10:20:30:12",
       "10:20:32:11",
       "2019-05-04T10:11:12",
       "2019-05-04T10:11:13"},
      {"525/60 drop-frame across a minute",
       {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001:duration=2", "-f", "lavfi", "-i",
        "sine=sample_rate=48000:duration=2", "-ac", "2", "-target", "ntsc-dv", "-timecode", "00:59:59;00", "-metadata",
        "creation_time=2020-02-29T23:59:59Z"},
       false,
       59,
       "00:59:59;00",
       "01:00:00;28",
       "2020-02-29T23:59:59",
       "2020-03-01T00:00:00"},
      {"625/50 4:1:1 16:9 no audio",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=0.4", "-c:v", "dvvideo", "-pix_fmt", "yuv411p",
        "-aspect", "16:9", "-timecode", "23:59:59:24", "-f", "dv"},
       true,
       10,
       "23:59:59:24",
       "00:00:00:08",
       "1970-01-01T00:00:00",
       "1970-01-01T00:00:00",
       false},  // no creation time: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kotest::TempDir dir;
    const std::string path = dir.file("clip.dv");
    auto args = c.args;
    args.push_back(path);
    const auto made = kotest::RunFfmpeg(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto file = ReadAll(path);
    const size_t frameSize = c.is625 ? 144000 : 120000;
    ASSERT_EQ(file.size(), frameSize * c.frames);
    const FrameInfo first = ParseFrame(file.data(), frameSize);
    const FrameInfo last = ParseFrame(file.data() + (c.frames - 1) * frameSize, frameSize);
    EXPECT_EQ(Tc(first), c.firstTc);
    EXPECT_EQ(Tc(last), c.lastTc);
    EXPECT_EQ(Rec(first), c.firstRec);
    EXPECT_EQ(Rec(last), c.lastRec);
    EXPECT_EQ(FfprobeValue(path, "pix_fmt"),
              std::string("yuv") + (std::string(first.sampling()) == "4:2:0" ? "420p" : "411p"));
    EXPECT_EQ(FfprobeValue(path, "sample_aspect_ratio"), first.sampleAspect().value_or("null"));
    // Damaged copies of ffmpeg's first frame: what is gone reads as absent, the rest as before.
    std::vector<uint8_t> damaged(file.begin(), file.begin() + frameSize);
    dvsynth::RemoveSubcodePacks(damaged.data(), static_cast<int>(frameSize));
    FrameInfo d = ParseFrame(damaged.data(), frameSize);
    EXPECT_FALSE(d.timecode);
    EXPECT_EQ(Rec(d), c.firstRec);
    dvsynth::RemoveVauxPacks(damaged.data(), static_cast<int>(frameSize), kotessel::dvformat::kPackNone);
    d = ParseFrame(damaged.data(), frameSize);
    EXPECT_FALSE(d.sampleAspect());
    EXPECT_EQ(Rec(d), c.audio ? c.firstRec : "null");  // the AAUX copy, when there is audio
    if (c.audio) {
      ASSERT_TRUE(first.audio);
      EXPECT_FALSE(first.audio->locked);  // ffmpeg's muxer sets the unlocked flag
      EXPECT_EQ(first.audio->bits, 16);
      EXPECT_EQ(first.audio->channelPairs, 1);
    } else {
      EXPECT_FALSE(first.audio);
    }
  }
}

// Frames from ffmpeg's bare encoder carry no timecode or date; once written, this parser and
// ffmpeg both read them.
TEST(FrameInfo, WrittenPacksReadBackHereAndInFfmpeg) {
  if (!kotest::HaveProgram("ffmpeg") || !kotest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  for (bool is625 : {true, false}) {
    SCOPED_TRACE(is625 ? "625/50" : "525/60");
    kotest::TempDir dir;
    const std::string raw = dir.file("raw.dv");
    const auto made = kotest::RunFfmpeg(
        {"-f", "lavfi", "-i",
         std::string("testsrc2=size=720x") + (is625 ? "576:rate=25" : "480:rate=30000/1001") + ":duration=0.2", "-c:v",
         "dvvideo", "-pix_fmt", is625 ? "yuv420p" : "yuv411p", "-f", "rawvideo", raw});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto file = ReadAll(raw);
    const size_t frameSize = is625 ? 144000 : 120000;
    ASSERT_GE(file.size(), frameSize * 2);
    EXPECT_FALSE(ParseFrame(file.data(), frameSize).timecode);
    EXPECT_FALSE(ParseFrame(file.data(), frameSize).recorded);
    const dvmeta::Timecode start = *dvmeta::ParseTimecode(is625 ? "12:34:56:24" : "12:39:59;29", is625);
    const dvmeta::RecordingTime when{2024, 2, 29, 12, 0, 0};
    const size_t frames = file.size() / frameSize;
    for (size_t i = 0; i < frames; ++i) {
      dvmeta::WriteTimecode(file.data() + i * frameSize, frameSize, dvmeta::AdvanceTimecode(start, is625, i));
      dvmeta::WriteRecordingTime(file.data() + i * frameSize, frameSize, when);
    }
    const FrameInfo second = ParseFrame(file.data() + frameSize, frameSize);
    EXPECT_EQ(Tc(second), is625 ? "12:34:57:00" : "12:40:00;00");
    EXPECT_EQ(Rec(second), "2024-02-29T12:00:00");
    const std::string stamped = dir.file("stamped.dv");
    std::ofstream(stamped, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const auto probe = kotest::RunProcess(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags=timecode", "-of", "default=nw=1:nk=1", stamped});
    EXPECT_EQ(probe.out, std::string(is625 ? "12:34:56:24" : "12:39:59;29") + "\n");
  }
}

}  // namespace

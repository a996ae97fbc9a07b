#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "dvmeta/SceneFinder.h"

namespace {

using dvmeta::FrameInfo;
using dvmeta::RecordingTime;
using dvmeta::Timecode;

// One frame of a table: timecode as frames since midnight (-1 none), recording time as seconds
// since 2019-05-04 00:00:00 (-1 none), the REC ST marker (-1 no source control pack) and the audio
// rate (0 no audio pack).
struct Frame {
  int64_t tc;
  int64_t rec;
  int start = -1;
  int rate = 0;
};

FrameInfo Info(bool is625, const Frame& f) {
  FrameInfo info;
  info.is625 = is625;
  if (f.tc >= 0) info.timecode = dvmeta::FramesToTimecode(f.tc, is625, !is625);
  if (f.rec >= 0) info.recorded = dvmeta::FromSeconds(dvmeta::ToSeconds(RecordingTime{2019, 5, 4, 0, 0, 0}) + f.rec);
  if (f.start >= 0) info.recordingStart = f.start == 1;
  if (f.rate > 0) info.audio = dvmeta::AudioSource{false, 16, f.rate, 1, 1};
  return info;
}

std::vector<int64_t> FirstFrames(bool is625, const std::vector<Frame>& frames,
                                 const dvmeta::SceneRules& rules = dvmeta::SceneRules{}) {
  dvmeta::SceneFinder finder(is625, rules);
  for (const auto& f : frames) finder.Add(Info(is625, f));
  std::vector<int64_t> firsts;
  for (const auto& s : finder.scenes()) firsts.push_back(s.firstFrame);
  return firsts;
}

// Timecodes from `first` on, one a frame, with the clock at `rec`.
std::vector<Frame> Frames(int64_t first, int frames, int64_t rec = 0) {
  std::vector<Frame> run;
  for (int i = 0; i < frames; ++i) run.push_back({first + i, rec});
  return run;
}

std::vector<Frame> Join(std::initializer_list<std::vector<Frame>> runs) {
  std::vector<Frame> all;
  for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
  return all;
}

struct SceneCase {
  const char* name;
  bool is625;
  std::vector<Frame> frames;
  std::vector<int64_t> firsts;
};

TEST(SceneFinder, RecordingsBeginWhereTimecodeOrClockBreaks) {
  const SceneCase cases[] = {
      {"one recording", true, {{100, 0}, {101, 0}, {102, 1}, {103, 1}}, {0}},
      {"timecode jumps", true, {{100, 0}, {101, 0}, {500, 0}, {501, 0}}, {0, 2}},
      {"timecode steps back", true, {{100, 0}, {101, 0}, {50, 0}, {51, 0}}, {0, 2}},
      {"timecode steps back within the tolerance", true, {{100, 0}, {101, 0}, {95, 0}, {96, 0}}, {0}},
      {"a jump of one second and a frame", true, {{100, 0}, {101, 0}, {128, 0}, {129, 0}}, {0, 2}},
      {"a jump of one second", true, {{100, 0}, {101, 0}, {127, 0}, {128, 0}}, {0}},
      {"clock jumps forward by two seconds", true, {{1, 5}, {2, 5}, {3, 7}, {4, 7}}, {0, 2}},
      {"clock steps back by two seconds", true, {{1, 5}, {2, 5}, {3, 3}, {4, 3}}, {0, 2}},
      {"clock steps back by the grain", true, {{1, 5}, {2, 5}, {3, 4}, {4, 4}}, {0}},
      {"timecode runs on across a pause of the clock", true, {{1, 10}, {2, 10}, {3, 3600}, {4, 3600}}, {0, 2}},
      {"frames without packs are bridged", true, {{10, 0}, {-1, -1}, {-1, -1}, {13, 0}, {14, 0}}, {0}},
      {"a jump after a bridge", true, {{10, 0}, {-1, -1}, {40, 0}, {41, 0}}, {0, 2}},
      {"no packs at all", true, {{-1, -1}, {-1, -1}}, {0}},
      {"timecode only", true, {{10, -1}, {11, -1}, {12, -1}, {90, -1}, {91, -1}}, {0, 3}},
      {"drop-frame counting is continuous", false, {{1799, 0}, {1800, 0}, {1801, 0}}, {0}},
      {"midnight wrap", false, {{2589407, 0}, {0, 0}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstFrames(c.is625, c.frames), c.firsts);
  }
  // n frames later the clock may read up to n frames' time and one second later.
  std::vector<Frame> gap(62, Frame{-1, -1});
  gap.front().rec = 0;
  gap[60].rec = gap[61].rec = 3;  // 60 frames = 2.4 s, so 3 s is within
  EXPECT_EQ(FirstFrames(true, gap), (std::vector<int64_t>{0}));
  gap[60].rec = gap[61].rec = 4;
  EXPECT_EQ(FirstFrames(true, gap), (std::vector<int64_t>{0, 60}));
}

// What tapes do between recordings without starting one: a frame lost or captured twice, a
// timecode that stands, a frame whose packs were misread.
TEST(SceneFinder, LoneStraysStartNoRecording) {
  std::vector<Frame> stray = Frames(100, 4);
  stray.push_back({7777, 0});
  const auto after = Frames(105, 3);
  stray.insert(stray.end(), after.begin(), after.end());
  const SceneCase cases[] = {
      {"a dropped frame", true, Join({Frames(100, 3), Frames(104, 3)}), {0}},
      {"a repeated frame", true, Join({Frames(100, 3), Frames(102, 3)}), {0}},
      {"a standing timecode", true, Join({Frames(100, 2), std::vector<Frame>(50, Frame{101, 0}), Frames(102, 3)}), {0}},
      {"a noisy timecode", true, stray, {0}},
      {"two strays in a row", true, {{100, 0}, {101, 0}, {7777, 0}, {9999, 0}, {104, 0}, {105, 0}}, {0}},
      {"a noisy date", true, {{100, 0}, {101, 0}, {102, 86400}, {103, 0}, {104, 0}}, {0}},
      {"a break on the last frame", true, {{100, 0}, {101, 0}, {500, 0}}, {0}},
      {"a break the next frame gives no word on", true, {{100, 0}, {101, 0}, {500, 0}, {-1, -1}, {-1, -1}}, {0, 2}},
      {"a stray, then a recording", true, {{100, 0}, {101, 0}, {7777, 0}, {300, 50}, {301, 50}}, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstFrames(c.is625, c.frames), c.firsts);
  }
}

TEST(SceneFinder, TheStartMarkerAndTheFormatBeginRecordings) {
  const SceneCase cases[] = {
      {"marker set after frames without it", true, {{1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {4, 0, 1}, {5, 0, 0}}, {0, 2}},
      {"marker on a lone frame, timecode running on", true, {{1, 0, 0}, {2, 0, 1}, {3, 0, 0}}, {0, 1}},
      {"marker with no pack between", true, {{1, 0, 1}, {2, 0, -1}, {3, 0, 1}}, {0}},
      {"rate changes",
       true,
       {{1, 0, -1, 48000},
        {2, 0, -1, 48000},
        {3, 0, -1, 32000},
        {4, 0, -1, 32000},
        {5, 0, -1, 48000},
        {6, 0, -1, 48000}},
       {0, 2, 4}},
      {"a lone frame at another rate", true, {{1, 0, -1, 48000}, {2, 0, -1, 32000}, {3, 0, -1, 48000}}, {0}},
      {"frames without audio are bridged", true, {{1, 0, -1, 48000}, {2, 0, -1, 0}, {3, 0, -1, 48000}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstFrames(c.is625, c.frames), c.firsts);
  }
  // The system and the aspect count as the format.
  dvmeta::SceneFinder finder(true);
  for (int i = 0; i < 6; ++i) {
    FrameInfo f = Info(true, {i, 0, -1, 48000});
    f.is625 = i < 4;
    f.displaySelect = i < 2 ? 0 : 2;
    finder.Add(f);
  }
  ASSERT_EQ(finder.scenes().size(), 3u);
  EXPECT_EQ(finder.scenes()[1].startedBy, unsigned{dvmeta::kMarkFormat});
  EXPECT_EQ(finder.scenes()[1].format.wide, true);
  EXPECT_EQ(finder.scenes()[2].format.is625, false);
  EXPECT_EQ(finder.scenes()[2].format.sampling, "4:1:1");
  EXPECT_EQ(finder.scenes()[0].format.sampleRate, 48000);
  EXPECT_EQ(finder.scenes()[0].format.channels, 2);
  EXPECT_EQ(finder.scenes()[0].format.bits, 16);
}

TEST(SceneFinder, RulesPickTheMarkersAndTheTolerance) {
  const auto tape =
      Join({Frames(100, 3, 0), Frames(140, 3, 0), Frames(143, 3, 3600)});  // a 37-frame jump, then a date jump
  EXPECT_EQ(FirstFrames(true, tape), (std::vector<int64_t>{0, 3, 6}));
  dvmeta::SceneRules rules;
  rules.timecodeToleranceSeconds = 2.0;
  EXPECT_EQ(FirstFrames(true, tape, rules), (std::vector<int64_t>{0, 6}));
  rules.markers = dvmeta::kMarkTimecode;
  rules.timecodeToleranceSeconds = 1.0;
  EXPECT_EQ(FirstFrames(true, tape, rules), (std::vector<int64_t>{0, 3}));
  rules.markers = 0;
  EXPECT_EQ(FirstFrames(true, tape, rules), (std::vector<int64_t>{0}));
  std::vector<Frame> marked = {{1, 0, 0}, {2, 0, 1}, {3, 0, 0}};
  rules.markers = dvmeta::kMarkAll & ~dvmeta::kMarkStart;
  EXPECT_EQ(FirstFrames(true, marked, rules), (std::vector<int64_t>{0}));

  EXPECT_EQ(dvmeta::SceneMarkerNames(dvmeta::kMarkAll),
            (std::vector<std::string>{"date", "start", "timecode", "format"}));
  EXPECT_EQ(dvmeta::SceneMarkerOf("timecode"), unsigned{dvmeta::kMarkTimecode});
  EXPECT_EQ(dvmeta::SceneMarkerOf("Timecode"), 0u);
}

TEST(SceneFinder, ScenesKeepTheirFirstAndLastPacks) {
  dvmeta::SceneFinder finder(true);
  const int64_t base = dvmeta::ToSeconds(RecordingTime{2019, 5, 4, 10, 11, 12});
  for (int i = 0; i < 60; ++i) {
    FrameInfo info;
    info.is625 = true;
    const bool second = i >= 25;
    info.timecode = dvmeta::FramesToTimecode((second ? 1000 : 0) + i, true, false);
    if (i != 59) info.recorded = dvmeta::FromSeconds(base + (second ? 600 : 0) + i / 25);
    finder.Add(info);
  }
  ASSERT_EQ(finder.scenes().size(), 2u);
  // The frame that began the second recording was held back a frame: the first keeps its own.
  EXPECT_EQ(finder.scenes()[0].frames, 25);
  EXPECT_EQ(dvmeta::FormatTimecode(*finder.scenes()[0].lastTimecode), "00:00:00:24");
  EXPECT_EQ(dvmeta::FormatIso(*finder.scenes()[0].lastRecorded), "2019-05-04T10:11:12");
  EXPECT_EQ(finder.scenes()[1].startedBy, unsigned{dvmeta::kMarkDate | dvmeta::kMarkTimecode});
  const auto& s = finder.scenes()[1];
  EXPECT_EQ(s.firstFrame, 25);
  EXPECT_EQ(s.frames, 35);
  EXPECT_EQ(dvmeta::FormatTimecode(*s.firstTimecode), "00:00:41:00");
  EXPECT_EQ(dvmeta::FormatTimecode(*s.lastTimecode), "00:00:42:09");
  EXPECT_EQ(dvmeta::FormatIso(*s.firstRecorded), "2019-05-04T10:21:13");
  EXPECT_EQ(dvmeta::FormatIso(*s.lastRecorded), "2019-05-04T10:21:14");  // frame 58, the last that has one
}

}  // namespace

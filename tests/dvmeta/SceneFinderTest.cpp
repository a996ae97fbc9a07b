#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dvmeta/SceneFinder.h"

namespace {

using dvmeta::FrameInfo;
using dvmeta::RecordingTime;
using dvmeta::Timecode;

// One frame of a table: timecode as frames since midnight (-1 none), recording time as seconds
// since 2019-05-04 00:00:00 (-1 none).
struct Frame {
  int64_t tc;
  int64_t rec;
};

std::vector<int64_t> FirstFrames(bool is625, const std::vector<Frame>& frames) {
  dvmeta::SceneFinder finder(is625);
  const int64_t base = dvmeta::ToSeconds(RecordingTime{2019, 5, 4, 0, 0, 0});
  for (const auto& f : frames) {
    FrameInfo info;
    info.is625 = is625;
    if (f.tc >= 0) info.timecode = dvmeta::FramesToTimecode(f.tc, is625, !is625);
    if (f.rec >= 0) info.recorded = dvmeta::FromSeconds(base + f.rec);
    finder.Add(info);
  }
  std::vector<int64_t> firsts;
  for (const auto& s : finder.scenes()) firsts.push_back(s.firstFrame);
  return firsts;
}

struct SceneCase {
  const char* name;
  bool is625;
  std::vector<Frame> frames;
  std::vector<int64_t> firsts;
};

TEST(SceneFinder, RecordingsBeginWhereTimecodeOrClockJumps) {
  const SceneCase cases[] = {
      {"one recording", true, {{100, 0}, {101, 0}, {102, 1}, {103, 1}}, {0}},
      {"timecode jumps", true, {{100, 0}, {101, 0}, {500, 0}, {501, 0}}, {0, 2}},
      {"timecode steps back", true, {{100, 0}, {101, 0}, {100, 0}}, {0, 2}},
      {"clock jumps forward by two seconds", true, {{1, 5}, {2, 5}, {3, 7}}, {0, 2}},
      {"clock steps back", true, {{1, 5}, {2, 5}, {3, 4}}, {0, 2}},
      {"timecode runs on across a pause of the clock", true, {{1, 10}, {2, 10}, {3, 3600}, {4, 3600}}, {0, 2}},
      {"frames without packs are bridged", true, {{10, 0}, {-1, -1}, {-1, -1}, {13, 0}, {14, 0}}, {0}},
      {"a jump after a bridge", true, {{10, 0}, {-1, -1}, {40, 0}}, {0, 2}},
      {"no packs at all", true, {{-1, -1}, {-1, -1}}, {0}},
      {"timecode only", true, {{10, -1}, {11, -1}, {12, -1}, {90, -1}}, {0, 3}},
      {"drop-frame counting is continuous", false, {{1799, 0}, {1800, 0}, {1801, 0}}, {0}},
      {"midnight wrap", false, {{2589407, 0}, {0, 0}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstFrames(c.is625, c.frames), c.firsts);
  }
  // n frames later the clock may read up to n frames' time and one second later.
  std::vector<Frame> gap(61, Frame{-1, -1});
  gap.front().rec = 0;
  gap.back().rec = 3;  // 60 frames = 2.4 s, so 3 s is within
  EXPECT_EQ(FirstFrames(true, gap), (std::vector<int64_t>{0}));
  gap.back().rec = 4;
  EXPECT_EQ(FirstFrames(true, gap), (std::vector<int64_t>{0, 60}));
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
  const auto& s = finder.scenes()[1];
  EXPECT_EQ(s.firstFrame, 25);
  EXPECT_EQ(s.frames, 35);
  EXPECT_EQ(dvmeta::FormatTimecode(*s.firstTimecode), "00:00:41:00");
  EXPECT_EQ(dvmeta::FormatTimecode(*s.lastTimecode), "00:00:42:09");
  EXPECT_EQ(dvmeta::FormatIso(*s.firstRecorded), "2019-05-04T10:21:13");
  EXPECT_EQ(dvmeta::FormatIso(*s.lastRecorded), "2019-05-04T10:21:14");  // frame 58, the last that has one
}

}  // namespace

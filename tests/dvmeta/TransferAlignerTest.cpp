#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvmeta/TransferAligner.h"

namespace {

using dvmeta::TapeKey;

// One frame of a table: timecode as frames since midnight (-1 none), recording time as seconds
// (-1 none), absolute track number.
struct Frame {
  int64_t tc;
  int64_t rec;
  int64_t track = -1;  // absolute track number, -1 none
};

std::vector<TapeKey> Keys(const std::vector<Frame>& frames) {
  std::vector<TapeKey> keys;
  for (const auto& f : frames) {
    TapeKey k;
    if (f.tc >= 0) k.timecode = f.tc;
    if (f.rec >= 0) k.recorded = f.rec;
    if (f.track >= 0) k.absoluteTrack = f.track;
    keys.push_back(k);
  }
  return keys;
}

// A run of n frames from timecode `tc`, all recorded in second `rec`.
std::vector<Frame> Span(int64_t tc, int n, int64_t rec) {
  std::vector<Frame> f;
  for (int i = 0; i < n; ++i) f.push_back({tc + i, rec});
  return f;
}

std::vector<Frame> Join(std::vector<std::vector<Frame>> parts) {
  std::vector<Frame> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each aligned frame written as "t:f t:f", to compare with a table.
std::vector<std::string> Layout(const std::vector<std::vector<Frame>>& transfers, std::vector<int64_t>* met = nullptr) {
  dvmeta::TransferAligner aligner;
  for (const auto& t : transfers) {
    const int64_t m = aligner.AddTransfer(Keys(t));
    if (met) met->push_back(m);
  }
  std::vector<std::string> out;
  for (const auto& f : aligner.frames()) {
    std::string s;
    for (const auto& r : f.readings)
      s += (s.empty() ? "" : " ") + std::to_string(r.transfer) + ":" + std::to_string(r.frame);
    out.push_back(s);
  }
  return out;
}

struct AlignCase {
  const char* name;
  std::vector<std::vector<Frame>> transfers;
  std::vector<std::string> layout;
  std::vector<int64_t> met;
};

TEST(TransferAligner, Tables) {
  const AlignCase cases[] = {
      {"identical", {Span(100, 3, 7), Span(100, 3, 7)}, {"0:0 1:0", "0:1 1:1", "0:2 1:2"}, {0, 3}},
      {"second starts later and ends earlier",
       {Span(100, 5, 7), Span(102, 2, 7)},
       {"0:0", "0:1", "0:2 1:0", "0:3 1:1", "0:4"},
       {0, 2}},
      {"second starts earlier and runs on",
       {Span(102, 2, 7), Span(100, 5, 7)},
       {"1:0", "1:1", "0:0 1:2", "0:1 1:3", "1:4"},
       {0, 2}},
      {"frames missing from the first",
       {Join({Span(100, 2, 7), Span(104, 2, 7)}), Span(100, 6, 7)},
       {"0:0 1:0", "0:1 1:1", "1:2", "1:3", "0:2 1:4", "0:3 1:5"},
       {0, 4}},
      {"repeated frame in the second",
       {Span(100, 3, 7), {{100, 7}, {101, 7}, {101, 7}, {102, 7}}},
       {"0:0 1:0", "0:1 1:1 1:2", "0:2 1:3"},
       {0, 4}},
      {"repeated frame in the first", {{{100, 7}, {100, 7}, {101, 7}}}, {"0:0 0:1", "0:2"}, {0}},
      {"deck went back in the second",
       {Span(100, 4, 7), Join({Span(100, 3, 7), Span(101, 3, 7)})},
       {"0:0 1:0", "0:1 1:1 1:3", "0:2 1:2 1:4", "0:3 1:5"},
       {0, 6}},
      {"deck went back in the first",
       {{{100, 7}, {101, 7}, {102, 7}, {101, 7}, {102, 7}, {103, 7}}},
       {"0:0", "0:1 0:3", "0:2 0:4", "0:5"},
       {0}},
      {"deck went back over frames only the second has",
       {Span(100, 2, 7), Join({Span(100, 4, 7), Span(102, 3, 7)})},
       {"0:0 1:0", "0:1 1:1", "1:2 1:4", "1:3 1:5", "1:6"},
       {0, 2}},
      // Two recordings with the same timecodes: the date tells them apart.
      {"same timecodes, two dates",
       {Join({Span(0, 2, 50), Span(0, 2, 90)}), Span(0, 2, 90)},
       {"0:0", "0:1", "0:2 1:0", "0:3 1:1"},
       {0, 2}},
      {"nothing shared", {Span(0, 2, 50), Span(0, 2, 51)}, {"1:0", "1:1", "0:0", "0:1"}, {0, 0}},
      // An unreadable subcode: the timecode is counted on from the frame before; the date is open.
      {"frame without packs",
       {Span(100, 3, 7), {{100, 7}, {-1, -1}, {102, 7}}},
       {"0:0 1:0", "0:1 1:1", "0:2 1:2"},
       {0, 3}},
      {"first frame without packs",
       {Span(100, 3, 7), {{-1, -1}, {101, 7}, {102, 7}}},
       {"0:0 1:0", "0:1 1:1", "0:2 1:2"},
       {0, 3}},
      // Where the subcode carries the absolute track number, it alone lines frames up.
      {"absolute track alone",
       {{{-1, -1, 0}, {-1, -1, 12}, {-1, -1, 24}}, {{-1, -1, 12}, {-1, -1, 24}, {-1, -1, 36}}},
       {"0:0", "0:1 1:0", "0:2 1:1", "1:2"},
       {0, 2}},
      {"absolute tracks disagree", {{{100, 7, 0}}, {{100, 7, 12}}}, {"1:0", "0:0"}, {0, 0}},
      {"three transfers",
       {Join({Span(10, 2, 1), Span(14, 2, 1)}), Span(11, 4, 1), Span(13, 4, 1)},
       {"0:0", "0:1 1:0", "1:1", "1:2 2:0", "0:2 1:3 2:1", "0:3 2:2", "2:3"},
       {0, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> met;
    EXPECT_EQ(Layout(c.transfers, &met), c.layout);
    EXPECT_EQ(met, c.met);
  }
}

TEST(TransferAligner, SameTapeFrame) {
  auto key = [](std::optional<int64_t> tc, std::optional<int64_t> rec, std::optional<int64_t> track) {
    return TapeKey{tc, rec, track};
  };
  EXPECT_TRUE(dvmeta::SameTapeFrame(key(5, 1, {}), key(5, 1, {})));
  EXPECT_TRUE(dvmeta::SameTapeFrame(key(5, {}, {}), key(5, 1, {})));
  EXPECT_FALSE(dvmeta::SameTapeFrame(key(5, 1, {}), key(5, 2, {})));
  EXPECT_FALSE(dvmeta::SameTapeFrame(key(5, 1, {}), key(6, 1, {})));
  EXPECT_FALSE(dvmeta::SameTapeFrame(key({}, 1, {}), key({}, 1, {})));  // a date alone is a second, not a frame
  EXPECT_TRUE(dvmeta::SameTapeFrame(key({}, 1, 1200), key(5, 1, 1200)));
  EXPECT_FALSE(dvmeta::SameTapeFrame(key(5, 1, 1200), key(5, 1, 1212)));
}

// A timecode met again far back, without dates to tell, is a recording of its own (the camera
// counted anew); with dates that agree, or near, it is the deck going back.
TEST(TransferAligner, TimecodeMetAgainFarBack) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    size_t tape;
  };
  const Case cases[] = {
      {"no dates, far back", Join({Span(0, 300, -1), Span(0, 3, -1)}), 303},
      {"no dates, near", Join({Span(0, 30, -1), Span(0, 3, -1)}), 30},
      {"dates agree, far back", Join({Span(0, 300, 5), Span(0, 3, 5)}), 300},
      {"dates differ", Join({Span(0, 30, 5), Span(0, 3, 6)}), 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Layout({c.frames}).size(), c.tape);
    EXPECT_EQ(Layout({Span(0, 1, -1), c.frames}).size(), c.tape);  // the same in a second transfer
  }
}

}  // namespace

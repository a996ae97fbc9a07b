#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvmeta/AudioRuns.h"

namespace {

// Frames given as sample rate and bits (rate 0: no AAUX source pack).
std::vector<dvmeta::AudioRun> Runs(const std::vector<std::pair<int, int>>& frames) {
  dvmeta::AudioRunFinder finder;
  for (auto [rate, bits] : frames) {
    dvmeta::FrameInfo f;
    if (rate != 0) f.audio = dvmeta::AudioSource{false, bits, rate, 2, 1};
    finder.Add(f);
  }
  return finder.runs();
}

TEST(AudioRuns, ConsecutiveFramesOfOneFormatAreOneRun) {
  const auto runs = Runs({{48000, 16}, {48000, 16}, {32000, 12}, {32000, 12}, {32000, 16}, {0, 0}, {48000, 16}});
  ASSERT_EQ(runs.size(), 5u);
  const int64_t firsts[] = {0, 2, 4, 5, 6}, counts[] = {2, 2, 1, 1, 1};
  const int rates[] = {48000, 32000, 32000, 0, 48000}, bits[] = {16, 12, 16, 0, 16};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].firstFrame, firsts[i]);
    EXPECT_EQ(runs[i].frames, counts[i]);
    EXPECT_EQ(runs[i].sampleRate, rates[i]);
    EXPECT_EQ(runs[i].bits, bits[i]);
  }
}

// Only runs of another rate are converted; frames without audio are silence, not conversion.
TEST(AudioRuns, ConvertedRunsNameTheFramesOfAnotherRate) {
  const auto runs = Runs({{48000, 16}, {32000, 12}, {32000, 12}, {0, 0}, {44100, 16}, {48000, 16}});
  EXPECT_EQ(dvmeta::ConvertedRuns(runs, 48000, 250),
            (std::vector<std::string>{"frames 251-252: 32000 Hz 12-bit converted to 48000 Hz",
                                      "frame 254: 44100 Hz converted to 48000 Hz"}));
  EXPECT_EQ(dvmeta::ConvertedRuns(runs, 32000), (std::vector<std::string>{"frame 0: 48000 Hz converted to 32000 Hz",
                                                                          "frame 4: 44100 Hz converted to 32000 Hz",
                                                                          "frame 5: 48000 Hz converted to 32000 Hz"}));
  EXPECT_TRUE(dvmeta::ConvertedRuns(Runs({{48000, 16}, {0, 0}}), 48000).empty());
  // Damaged packs flickering between rates: twenty lines, then one for the rest.
  std::vector<std::pair<int, int>> flicker;
  for (int i = 0; i < 25; ++i) flicker.insert(flicker.end(), {{48000, 16}, {44100, 16}});
  const auto lines = dvmeta::ConvertedRuns(Runs(flicker), 48000);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[19], "frame 39: 44100 Hz converted to 48000 Hz");
  EXPECT_EQ(lines[20], "and 5 more runs of other rates (5 frames) converted to 48000 Hz");
}

// What split says of a part: the rates of its frames, when any is not the stream's.
TEST(AudioRuns, OtherRatesOfARangeOfFrames) {
  const auto runs = Runs({{48000, 16}, {48000, 16}, {32000, 12}, {0, 0}, {44100, 16}, {48000, 16}});
  EXPECT_EQ(dvmeta::OtherRates(runs, 0, 2, 48000), "");
  EXPECT_EQ(dvmeta::OtherRates(runs, 2, 2, 48000), "32000 Hz");
  EXPECT_EQ(dvmeta::OtherRates(runs, 3, 1, 48000), "");
  EXPECT_EQ(dvmeta::OtherRates(runs, 1, 5, 48000), "48000, 32000 and 44100 Hz");
  EXPECT_EQ(dvmeta::OtherRates(runs, 0, 2, 32000), "48000 Hz");
}

}  // namespace

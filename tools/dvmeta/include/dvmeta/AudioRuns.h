// The audio formats of a run of frames, from their AAUX source packs, as runs of consecutive
// frames that share one: what a host needs to say which frames carry audio of another rate than
// the stream's (the server converts their sound to the stream's rate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvmeta/FrameInfo.h"

namespace dvmeta {

struct AudioRun {
  int64_t firstFrame = 0;
  int64_t frames = 0;
  int sampleRate = 0;  // 0: no audio description (or a reserved rate code)
  int bits = 0;        // 16 or 12; 0 when not stated
};

class AudioRunFinder {
 public:
  // Frames in file order.
  void Add(const FrameInfo& frame);
  const std::vector<AudioRun>& runs() const { return runs_; }

 private:
  int64_t next_ = 0;
  std::vector<AudioRun> runs_;
};

// "frames 250-499: 32000 Hz converted to 48000 Hz" (with "12-bit" for 12-bit audio) for every
// run of another rate than `streamRate`, in order; frames are numbered as the finder counted them
// plus `firstFrame`. Runs without an audio description are none of them. Past kConvertedRunLines
// runs (damaged packs can make many) one line counts the rest.
inline constexpr size_t kConvertedRunLines = 20;
std::vector<std::string> ConvertedRuns(const std::vector<AudioRun>& runs, int streamRate, int64_t firstFrame = 0);

// The rates of frames [first, first + frames) when any is not `streamRate`: "32000 Hz", or
// "32000 and 48000 Hz" for a range of both; empty when they all are (or carry no audio).
std::string OtherRates(const std::vector<AudioRun>& runs, int64_t first, int64_t frames, int streamRate);

}  // namespace dvmeta

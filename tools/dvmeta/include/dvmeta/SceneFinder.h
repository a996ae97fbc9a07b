// Splits a run of frames into recordings. A recording begins at the first frame, where the
// recording date and time jumps (forward by more than the frames between allow, or back), and
// where the timecode does not continue from the frame before. Frames that carry no timecode or
// no date are bridged: the next frame that does is compared with the last one that did.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dvmeta/FrameInfo.h"

namespace dvmeta {

struct Scene {
  int64_t firstFrame = 0;
  int64_t frames = 0;
  std::optional<Timecode> firstTimecode, lastTimecode;
  std::optional<RecordingTime> firstRecorded, lastRecorded;  // first and last frame that carry one
};

class SceneFinder {
 public:
  explicit SceneFinder(bool is625) : is625_(is625) {}

  // Frames in file order.
  void Add(const FrameInfo& frame);
  const std::vector<Scene>& scenes() const { return scenes_; }

 private:
  bool Continues(const FrameInfo& frame) const;

  bool is625_;
  int64_t next_ = 0;  // index of the frame Add sees next
  std::vector<Scene> scenes_;
  std::optional<Timecode> lastTimecode_;
  int64_t lastTimecodeAt_ = 0;
  std::optional<RecordingTime> lastRecorded_;
  int64_t lastRecordedAt_ = 0;
};

}  // namespace dvmeta

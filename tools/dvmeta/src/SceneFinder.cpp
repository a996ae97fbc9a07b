#include "dvmeta/SceneFinder.h"

namespace dvmeta {

bool SceneFinder::Continues(const FrameInfo& frame) const {
  if (frame.timecode && lastTimecode_ &&
      !(AdvanceTimecode(*lastTimecode_, is625_, next_ - lastTimecodeAt_) == *frame.timecode))
    return false;
  if (frame.recorded && lastRecorded_) {
    // The packs hold whole seconds: n frames later the clock reads at most n frames' time and one
    // second later (the second that was already running), never earlier.
    const int64_t step = ToSeconds(*frame.recorded) - ToSeconds(*lastRecorded_);
    const int64_t frames = next_ - lastRecordedAt_;
    const double framesTime = is625_ ? frames / 25.0 : frames * 1001.0 / 30000.0;
    if (step < 0 || static_cast<double>(step) > framesTime + 1.0) return false;
  }
  return true;
}

void SceneFinder::Add(const FrameInfo& frame) {
  if (scenes_.empty() || !Continues(frame)) {
    Scene scene;
    scene.firstFrame = next_;
    scenes_.push_back(scene);
    lastTimecode_.reset();
    lastRecorded_.reset();
  }
  Scene& scene = scenes_.back();
  ++scene.frames;
  if (frame.timecode) {
    if (!scene.firstTimecode) scene.firstTimecode = frame.timecode;
    scene.lastTimecode = frame.timecode;
    lastTimecode_ = frame.timecode;
    lastTimecodeAt_ = next_;
  }
  if (frame.recorded) {
    if (!scene.firstRecorded) scene.firstRecorded = frame.recorded;
    scene.lastRecorded = frame.recorded;
    lastRecorded_ = frame.recorded;
    lastRecordedAt_ = next_;
  }
  ++next_;
}

}  // namespace dvmeta

#include "dvmeta/SceneFinder.h"

#include <cmath>

#include "dvformat/DVFrame.h"

namespace dvmeta {

namespace {

constexpr struct {
  SceneMarker marker;
  const char* name;
} kMarkerNames[] = {{kMarkDate, "date"}, {kMarkStart, "start"}, {kMarkTimecode, "timecode"}, {kMarkFormat, "format"}};

// The markers a frame is held back on; a start marker is never a stray.
constexpr unsigned kHeldMarkers = kMarkDate | kMarkTimecode | kMarkFormat;

template <typename T>
bool Differ(const std::optional<T>& a, const std::optional<T>& b) {
  return a && b && *a != *b;
}

// Facts the frame carries replace those of `into`; the rest stay.
void Merge(RecordingFormat& into, const RecordingFormat& from) {
  into.is625 = from.is625;
  into.sampling = from.sampling;
  if (from.wide) into.wide = from.wide;
  if (from.sampleRate) {
    into.sampleRate = from.sampleRate;
    into.channels = from.channels;
    into.bits = from.bits;
  }
}

bool FormatBreaks(const RecordingFormat& ref, const RecordingFormat& f) {
  return ref.is625 != f.is625 || ref.sampling != f.sampling || Differ(ref.wide, f.wide) ||
         Differ(ref.sampleRate, f.sampleRate) || Differ(ref.channels, f.channels) || Differ(ref.bits, f.bits);
}

}  // namespace

std::vector<std::string> SceneMarkerNames(unsigned markers) {
  std::vector<std::string> names;
  for (const auto& m : kMarkerNames)
    if (markers & m.marker) names.push_back(m.name);
  return names;
}

unsigned SceneMarkerOf(const std::string& name) {
  for (const auto& m : kMarkerNames)
    if (name == m.name) return m.marker;
  return 0;
}

RecordingFormat FormatOf(const FrameInfo& frame) {
  RecordingFormat f;
  f.is625 = frame.is625;
  f.sampling = frame.sampling();
  if (frame.displaySelect) f.wide = frame.wide();
  // A reserved rate code says nothing about the sound.
  if (frame.audio && frame.audio->sampleRate > 0) {
    f.sampleRate = frame.audio->sampleRate;
    f.channels = 2 * frame.audio->channelPairs;
    f.bits = frame.audio->bits;
  }
  return f;
}

SceneFinder::SceneFinder(bool is625, const SceneRules& rules) : is625_(is625), rules_(rules) {}

unsigned SceneFinder::Breaks(const Reference& ref, const FrameInfo& frame) const {
  unsigned breaks = 0;
  if (frame.timecode && ref.timecode) {
    const int64_t tolerance = std::llround(rules_.timecodeToleranceSeconds * TimecodeRate(is625_));
    const int64_t d = TimecodeDistance(*ref.timecode, *frame.timecode, is625_);
    if (d < -tolerance || d - (next_ - ref.timecodeAt) > tolerance) breaks |= kMarkTimecode;
  }
  if (frame.recorded && ref.recorded) {
    // The packs hold whole seconds: n frames later the clock reads n frames' time later, give or
    // take the second that was running.
    const int64_t step = ToSeconds(*frame.recorded) - ToSeconds(*ref.recorded);
    const int64_t frames = next_ - ref.recordedAt;
    const kotessel::dvformat::TvSystem& system = kotessel::dvformat::TvSystemOf(is625_);
    const double framesTime = frames * double(system.rateDen) / double(system.rateNum);
    if (step < -1 || static_cast<double>(step) > framesTime + 1.0) breaks |= kMarkDate;
  }
  if (FormatBreaks(ref.format, FormatOf(frame))) breaks |= kMarkFormat;
  return breaks & rules_.markers;
}

void SceneFinder::Take(Reference& ref, const FrameInfo& frame, int64_t at, unsigned which) {
  if ((which & kMarkTimecode) && frame.timecode) {
    ref.timecode = frame.timecode;
    ref.timecodeAt = at;
  }
  if ((which & kMarkDate) && frame.recorded) {
    ref.recorded = frame.recorded;
    ref.recordedAt = at;
  }
  if (which & kMarkFormat) Merge(ref.format, FormatOf(frame));
}

void SceneFinder::Count(Scene& scene, const FrameInfo& frame) {
  const RecordingFormat f = FormatOf(frame);
  if (scene.frames == 0) {
    scene.format.is625 = f.is625;
    scene.format.sampling = f.sampling;
  }
  if (!scene.format.wide) scene.format.wide = f.wide;
  if (!scene.format.sampleRate && f.sampleRate) {
    scene.format.sampleRate = f.sampleRate;
    scene.format.channels = f.channels;
    scene.format.bits = f.bits;
  }
  ++scene.frames;
  if (frame.timecode) {
    if (!scene.firstTimecode) scene.firstTimecode = frame.timecode;
    scene.lastTimecode = frame.timecode;
  }
  if (frame.recorded) {
    if (!scene.firstRecorded) scene.firstRecorded = frame.recorded;
    scene.lastRecorded = frame.recorded;
  }
}

void SceneFinder::Begin(unsigned startedBy) {
  Scene scene;
  scene.firstFrame = next_;
  scene.startedBy = startedBy;
  scenes_.push_back(scene);
}

void SceneFinder::Decide(const FrameInfo& frame) {
  Held held = std::move(*held_);
  held_.reset();
  unsigned carried = held.breaks & kMarkFormat;
  if (frame.timecode) carried |= held.breaks & kMarkTimecode;
  if (frame.recorded) carried |= held.breaks & kMarkDate;
  // It goes on from the held frame by a fact it broke on, or gives no word: a new recording.
  if (carried != 0 && (carried & ~Breaks(held.after, frame)) == 0) return;
  scenes_.back() = std::move(held.before);
  scenes_.push_back(std::move(held.begun));
  ref_ = held.after;
}

void SceneFinder::Add(const FrameInfo& frame) {
  if (held_) Decide(frame);
  const bool start =
      (rules_.markers & kMarkStart) && frame.recordingStart.value_or(false) && !lastStart_.value_or(false);
  if (frame.recordingStart) lastStart_ = frame.recordingStart;
  const unsigned breaks = scenes_.empty() ? 0 : Breaks(ref_, frame) & kHeldMarkers;

  if (scenes_.empty() || start) {
    Begin(scenes_.empty() ? 0 : kMarkStart | breaks);
    ref_ = Reference{};
    Take(ref_, frame, next_, kMarkAll);
    Count(scenes_.back(), frame);
  } else if (breaks != 0) {
    Held held;
    held.breaks = breaks;
    held.before = scenes_.back();
    held.after = ref_;
    Take(held.after, frame, next_, kMarkAll);
    held.begun.firstFrame = next_;
    held.begun.startedBy = breaks;
    Count(held.begun, frame);
    // Until the next frame decides, the frame counts in this recording, and only the facts it did
    // not break on are taken.
    Count(scenes_.back(), frame);
    Take(ref_, frame, next_, kMarkAll & ~breaks);
    held_ = std::move(held);
  } else {
    Take(ref_, frame, next_, kMarkAll);
    Count(scenes_.back(), frame);
  }
  ++next_;
}

}  // namespace dvmeta

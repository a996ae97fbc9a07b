// Splits a run of frames into recordings, as tapes carry them. A recording begins at the first
// frame and where
// - the recording date and time steps back, or runs ahead of the frames, by more than the packs'
//   one-second grain;
// - the recording-start marker (REC ST) is set after a frame without it;
// - the timecode steps back, or jumps forward, by more than a tolerance (one second);
// - the system, the aspect, the sampling or the audio format (rate, channels, quantisation)
//   changes.
// A frame that breaks with the one before by date, timecode or format starts a recording only when
// the frame after it goes on from it (or carries none of the facts it broke on): a lone dropped,
// repeated or noisy frame starts none, nor does a timecode that stands. Frames that carry no
// timecode or no date are bridged: the next frame that does is compared with the last one that did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dvmeta/FrameInfo.h"

namespace dvmeta {

// What may start a recording; SceneRules::markers holds any of them.
enum SceneMarker : unsigned {
  kMarkDate = 1u << 0,
  kMarkStart = 1u << 1,
  kMarkTimecode = 1u << 2,
  kMarkFormat = 1u << 3,
  kMarkAll = kMarkDate | kMarkStart | kMarkTimecode | kMarkFormat,
};

// "date", "start", "timecode", "format"; names of the markers in `markers`, in that order.
std::vector<std::string> SceneMarkerNames(unsigned markers);
// The marker of a name; 0 for a name that is none.
unsigned SceneMarkerOf(const std::string& name);

struct SceneRules {
  unsigned markers = kMarkAll;
  double timecodeToleranceSeconds = 1.0;
};

// The facts a recording keeps throughout. Whatever the frames do not carry is empty.
struct RecordingFormat {
  bool is625 = false;
  std::string sampling;           // 4:2:0 or 4:1:1
  std::optional<bool> wide;       // 16:9, from the VAUX source control pack
  std::optional<int> sampleRate;  // from the AAUX source pack
  std::optional<int> channels;
  std::optional<int> bits;  // quantisation: 16 or 12

  bool operator==(const RecordingFormat&) const = default;
};

RecordingFormat FormatOf(const FrameInfo& frame);

struct Scene {
  int64_t firstFrame = 0;
  int64_t frames = 0;
  std::optional<Timecode> firstTimecode, lastTimecode;
  std::optional<RecordingTime> firstRecorded, lastRecorded;  // first and last frame that carry one
  RecordingFormat format;                                    // each fact from the first frame that carries it
  unsigned startedBy = 0;                                    // the markers that began it; 0 for the first
};

class SceneFinder {
 public:
  explicit SceneFinder(bool is625) : SceneFinder(is625, SceneRules{}) {}
  SceneFinder(bool is625, const SceneRules& rules);

  // Frames in file order. scenes() is up to date after every call: a frame held back as a lone
  // break counts in the recording before it until the next frame decides.
  void Add(const FrameInfo& frame);
  const std::vector<Scene>& scenes() const { return scenes_; }

 private:
  // The last frame of the recording that carried each fact, where a frame is compared.
  struct Reference {
    std::optional<Timecode> timecode;
    int64_t timecodeAt = 0;
    std::optional<RecordingTime> recorded;
    int64_t recordedAt = 0;
    RecordingFormat format;
  };
  // A frame that broke with the one before, held until the next frame shows whether it began a
  // recording or was a lone stray.
  struct Held {
    unsigned breaks = 0;
    Reference after;  // the references as the held frame leaves them
    Scene before;     // the current recording as it was without the held frame
    Scene begun;      // the recording the held frame would begin
  };

  // The markers of `frame` (index next_) that break with `ref`.
  unsigned Breaks(const Reference& ref, const FrameInfo& frame) const;
  static void Take(Reference& ref, const FrameInfo& frame, int64_t at, unsigned which);
  static void Count(Scene& scene, const FrameInfo& frame);
  void Begin(unsigned startedBy);
  // Decides the held frame by `frame`, the one after it.
  void Decide(const FrameInfo& frame);

  bool is625_;
  SceneRules rules_;
  int64_t next_ = 0;  // index of the frame Add sees next
  std::vector<Scene> scenes_;
  Reference ref_;
  std::optional<bool> lastStart_;  // REC ST of the last frame that carried it
  std::optional<Held> held_;
};

}  // namespace dvmeta

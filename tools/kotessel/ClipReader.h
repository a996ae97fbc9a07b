// A DV file opened for reading through the server, with what the commands do on it: find the frame
// or the sample of a time, read its frames as stored into the scene finder, and make sure the file
// has not shrunk under the reader. Messages name the file by its path as given.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "StoredFrames.h"
#include "TimeSyntax.h"
#include "dvmeta/AudioRuns.h"
#include "dvmeta/FrameInfo.h"
#include "dvmeta/SceneFinder.h"

namespace kotessel::cli {

// --start and --count: a range of frames.
struct FrameRange {
  std::optional<TimeSpec> start;
  std::optional<long long> count;
};

class ClipReader {
 public:
  // `spoolFolder`: where standard input or a pipe is spooled (empty: $TMPDIR).
  explicit ClipReader(std::string path, const std::string& spoolFolder = {});

  OpenedFile& file() { return file_; }
  const OpenedFile& file() const { return file_; }
  const std::string& path() const { return path_; }
  bool is625() const;

  // An option's time against a clip of that system; a time the clip cannot have is a UsageError.
  static ExactTime resolve(const TimeSpec& t, const char* option, bool is625);
  ExactTime resolve(const TimeSpec& t, const char* option) const { return resolve(t, option, is625()); }

  // The input must still hold every whole frame it had when opened.
  void checkStillWhole() const;
  // A frame handed out as stored must be whole: a short one means the file shrank under the reader.
  void checkWholeFrame(IUnknown* frame, long long index) const;
  // The frame --start names, the video set there when the file has it.
  long long seekToFrame(const TimeSpec& start);
  // Sets the video at the start of `frame`.
  void seekVideo(long long frame);
  // Sets the audio at `sample` exactly (`frameBytes`: the bytes of one sample of every channel).
  void seekToSample(long long sample, LONG rate, size_t frameBytes);
  // The frames of `range` in the clip (the first and how many), the video set at the first. None
  // is an error: "<path>: nothing to <verb> (why)".
  std::pair<long long, long long> seekToRange(const FrameRange& range, const char* verb);
  // What the packs of frame `index` say, nothing when the frame cannot be read; the file must be
  // set to hand out frames as stored.
  dvmeta::FrameInfo frameInfoAt(long long index);
  // Every frame from the start, through the scene finder (and the audio formats' when asked).
  std::vector<dvmeta::Scene> findScenes(bool quiet, const char* task,
                                        const dvmeta::SceneRules& rules = dvmeta::SceneRules{},
                                        dvmeta::AudioRunFinder* formats = nullptr);

 private:
  std::string path_;
  OpenedFile file_;
};

}  // namespace kotessel::cli

// The audio of a DV file read on several cores: one CTessel per worker on the same file, each
// sought to the start of a slice of whole frames (AudioSlices), each frame read once as stored and
// fed to a CDVDemuxer of the worker's own, the slices handed on in file order. Each slice is checked to give what one
// reader gives there (SliceJoinsExactly); from the first that is not, one reader carries on where the slices stopped,
// so the bytes handed on are always one reader's. Memory is a few slices per worker, whatever the clip's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dvmeta/FrameInfo.h"

namespace kotessel::cli {

class ParallelAudioReader {
 public:
  struct Clip {
    std::string path;  // as the server is to open it
    bool is625 = true;
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
  };
  // Takes interleaved 16-bit PCM of whole samples, in order; false stops the read.
  using Sink = std::function<bool(const uint8_t* pcm, size_t bytes)>;
  // Takes the packs of each frame read, in order from the first, each before its audio.
  using FrameSink = std::function<void(int64_t frame, const dvmeta::FrameInfo& info)>;

  // `workers` readers at most; 1 reads as one reader.
  ParallelAudioReader(Clip clip, unsigned workers);
  ~ParallelAudioReader();

  // The stream's audio from sample `startSample` (per channel) to the end of the file, as one
  // reader sought there gives it, and the packs of its frames (the frame that holds that sample
  // first) to `frames` when given. Throws ServerError as that reader would.
  void read(int64_t startSample, const Sink& sink, const FrameSink& frames = nullptr);

  // Slices handed on from parallel readers, and whether one reader had to take over.
  int64_t slicesInParallel() const { return parallelSlices_; }
  bool tookOver() const { return tookOver_; }

 private:
  struct Slice;
  class Worker;
  // What has been handed on: samples after the start, and the next frame whose packs are due.
  struct Progress {
    int64_t samples = 0;
    int64_t nextFrame = 0;
  };
  // True when one reader is to carry on from `done`.
  bool readParallel(int64_t startFrame, int64_t startSample, const std::optional<dvmeta::AudioSource>& stream,
                    const Sink& sink, const FrameSink& frames, Progress& done);
  // One reader from `startFrame`, leaving out what lies before `startSample` and what `done`
  // says was handed on.
  void readOne(int64_t startFrame, int64_t startSample, const std::optional<dvmeta::AudioSource>& stream,
               const Progress& done, const Sink& sink, const FrameSink& frames);

  const Clip clip_;
  const unsigned workers_;
  std::unique_ptr<Worker> spare_;  // opened to probe the clip, for the first reader that needs one
  int64_t parallelSlices_ = 0;
  bool tookOver_ = false;
};

}  // namespace kotessel::cli

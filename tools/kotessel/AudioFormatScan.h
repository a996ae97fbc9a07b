// Reads the packs of a range of a DV file's frames on a thread of its own, through a file object
// of its own, and gathers the frames' audio formats, so that the audio reader beside it can say
// which frames' sound the server converted without reading the file twice in turn.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dvmeta/AudioRuns.h"

namespace kotessel::cli {

class AudioFormatScan {
 public:
  // Frames [first, first + count) of the file at `path`, of `frameRate` frames a second.
  AudioFormatScan(std::string path, double frameRate, long long first, long long count);
  // Stops the scan early when runs() was not called.
  ~AudioFormatScan();
  AudioFormatScan(const AudioFormatScan&) = delete;
  AudioFormatScan& operator=(const AudioFormatScan&) = delete;

  // Waits for the scan; the runs, numbered from frame 0 of the range. Empty when the frames could
  // not be read: what this says is only ever a note beside the audio.
  std::vector<dvmeta::AudioRun> runs();

 private:
  void scan();

  const std::string path_;
  const double frameRate_;
  const long long first_, count_;
  std::atomic<bool> stop_{false};
  std::vector<dvmeta::AudioRun> runs_;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace kotessel::cli

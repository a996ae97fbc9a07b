// Gives each newly encoded frame, in order, what a camera would have recorded with it: its share
// of the sound, a timecode running on from the first frame's, and the recording date and time
// advancing with the frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dvmeta/AudioEncoder.h"
#include "dvmeta/RecordingTime.h"
#include "dvmeta/Timecode.h"
#include "dvmeta/WavReader.h"

namespace dvmeta {

class FrameDresser {
 public:
  // `sound` (a WavReader, or samples in memory) may be null (frames without audio); it is read,
  // not owned. Throws std::runtime_error when the sound's rate cannot go into frames of this
  // system.
  FrameDresser(bool is625, const Timecode& start, const RecordingTime& recorded, SoundSource* sound);

  // Dresses the next frame (a whole frame of this system). Once the sound runs out, frames get
  // silence.
  void Dress(uint8_t* frame, size_t size);

  int64_t frames() const { return frames_; }
  // Sample frames of silence put in after the sound ran out.
  uint64_t paddedSamples() const { return padded_; }
  // Sample frames of the sound left over after the last dressed frame; reads the rest of the
  // sound to count them.
  uint64_t UnusedSamples();

 private:
  bool is625_;
  Timecode start_;
  int64_t recordedSeconds_;
  SoundSource* sound_;
  std::unique_ptr<AudioEncoder> encoder_;
  std::vector<int16_t> pcm_;
  int64_t frames_ = 0;
  uint64_t padded_ = 0;
};

}  // namespace dvmeta

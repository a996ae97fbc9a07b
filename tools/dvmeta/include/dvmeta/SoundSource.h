// 16-bit sound handed to FrameDresser a frame's share at a time: a WAV file (WavReader) or
// samples a host holds in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvmeta {

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  virtual int sampleRate() const = 0;
  // Appends up to `frames` sample frames as interleaved stereo (mono copied to both channels) and
  // returns how many: fewer only at the end of the sound.
  virtual size_t Read(size_t frames, std::vector<int16_t>* stereo) = 0;
};

}  // namespace dvmeta

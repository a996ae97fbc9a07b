// Sound a host hands over in memory (a NumPy int16 array), read by FrameDresser as it reads a WAV.
#pragma once

#include <vector>

#include "dvmeta/SoundSource.h"

namespace kotessel::python {

class ArraySound : public dvmeta::SoundSource {
 public:
  // `stereo`: interleaved pairs (mono already copied to both channels).
  ArraySound(std::vector<int16_t> stereo, int rate) : stereo_(std::move(stereo)), rate_(rate) {}
  int sampleRate() const override { return rate_; }
  size_t Read(size_t frames, std::vector<int16_t>* stereo) override;

 private:
  std::vector<int16_t> stereo_;
  int rate_;
  size_t at_ = 0;  // sample frames handed out
};

}  // namespace kotessel::python

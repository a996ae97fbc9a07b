// Puts 16-bit stereo PCM into a DV frame's audio blocks with their AAUX packs, through libdv's
// audio encoder, on a frame whose picture is already encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <libdv/dv_types.h>

namespace dvmeta {

// Per-channel samples DV puts in frame `frameIndex` of a recording: rate / 25 in 625/50; in
// 525/60 libdv's sequence (at 48 kHz 1600 then four times 1602, 8008 in five frames).
int SamplesInFrame(bool is625, int sampleRate, int64_t frameIndex);

class AudioEncoder {
 public:
  AudioEncoder(bool is625, int sampleRate);  // throws std::runtime_error without a libdv encoder
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // `samples` interleaved stereo sample frames (at most 1944) into `frame`; -32768, DV's error
  // code, is stored as -32767. Throws std::runtime_error when libdv refuses.
  void Encode(uint8_t* frame, const int16_t* stereo, int samples);

 private:
  dv_encoder_t* encoder_ = nullptr;
  int sampleRate_;
  std::vector<int16_t> channel_[2];
};

}  // namespace dvmeta

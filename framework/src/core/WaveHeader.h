// The header that leads every audio block: its size and layout are KoFramework.idl's
// (KOFW_AUDIO_HEADER_*), WAVEFORMATEX's, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kofw/KoFramework.h"

namespace kofw {

inline constexpr size_t kWaveHeaderSize = KOFW_AUDIO_HEADER_SIZE;

struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;

  bool operator==(const WaveFormat&) const = default;
};

// Integer PCM of 16-bit samples with the derived fields filled in.
WaveFormat Pcm16Format(uint16_t channels, uint32_t sampleRate);

void WriteWaveHeader(const WaveFormat& format, uint8_t* out);
WaveFormat ReadWaveHeader(const uint8_t* in);

// True for the only payload the queue cuts: integer 16-bit PCM whose block alignment matches
// its channel count and whose rate is non-zero.
bool IsCuttablePcm(const WaveFormat& format);

}  // namespace kofw

// Byte layout and arithmetic of the demuxer's audio blocks: the audio header of KoFramework.idl
// (KOFW_AUDIO_HEADER_*, WAVEFORMATEX's layout, little-endian) followed by interleaved signed 16-bit
// PCM of one DV frame.
#pragma once

#include <array>
#include <cstdint>

#include "kofw/KoFramework.h"

namespace kotessel::demux {

inline constexpr uint16_t kBitsPerSample = 16;

struct AudioHeader {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

using AudioHeaderBytes = std::array<uint8_t, KOFW_AUDIO_HEADER_SIZE>;

// The header for 16-bit integer PCM with this channel count and sample rate.
AudioHeader MakeAudioHeader(uint16_t channels, uint32_t sampleRate) noexcept;

AudioHeaderBytes PackAudioHeader(const AudioHeader& h) noexcept;
AudioHeader UnpackAudioHeader(const AudioHeaderBytes& bytes) noexcept;

// Milliseconds that `pcmBytes` bytes of PCM last; 0 when the header has no block alignment or
// sample rate (no audio described yet).
double AudioBlockDurationMs(uint32_t pcmBytes, const AudioHeader& h) noexcept;

// The PCM byte count the demuxer may copy for a frame whose decoder reported `pcmBytes`, out of
// a PCM buffer of `bufferBytes`: never negative, never past the buffer, whole sample frames.
uint32_t UsablePcmBytes(int32_t pcmBytes, uint32_t bufferBytes, uint16_t blockAlign) noexcept;

}  // namespace kotessel::demux

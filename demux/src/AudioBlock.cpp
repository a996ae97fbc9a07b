#include "demux/AudioBlock.h"

#include <cmath>
#include <limits>

namespace kotessel::demux {
namespace {

void Put16(uint8_t* p, uint16_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

AudioHeader MakeAudioHeader(uint16_t channels, uint32_t sampleRate) noexcept {
  AudioHeader h;
  h.formatTag = KOFW_WAVE_FORMAT_PCM;
  h.channels = channels;
  h.samplesPerSec = sampleRate;
  h.blockAlign = static_cast<uint16_t>(channels * kBitsPerSample / 8);
  h.avgBytesPerSec = h.blockAlign * sampleRate;
  h.bitsPerSample = kBitsPerSample;
  h.extraSize = 0;
  return h;
}

AudioHeaderBytes PackAudioHeader(const AudioHeader& h) noexcept {
  AudioHeaderBytes b{};
  Put16(&b[KOFW_AUDIO_HEADER_FORMAT_TAG], h.formatTag);
  Put16(&b[KOFW_AUDIO_HEADER_CHANNELS], h.channels);
  Put32(&b[KOFW_AUDIO_HEADER_SAMPLE_RATE], h.samplesPerSec);
  Put32(&b[KOFW_AUDIO_HEADER_AVG_BYTES_PER_SEC], h.avgBytesPerSec);
  Put16(&b[KOFW_AUDIO_HEADER_BLOCK_ALIGN], h.blockAlign);
  Put16(&b[KOFW_AUDIO_HEADER_BITS_PER_SAMPLE], h.bitsPerSample);
  Put16(&b[KOFW_AUDIO_HEADER_EXTRA_SIZE], h.extraSize);
  return b;
}

AudioHeader UnpackAudioHeader(const AudioHeaderBytes& b) noexcept {
  AudioHeader h;
  h.formatTag = Get16(&b[KOFW_AUDIO_HEADER_FORMAT_TAG]);
  h.channels = Get16(&b[KOFW_AUDIO_HEADER_CHANNELS]);
  h.samplesPerSec = Get32(&b[KOFW_AUDIO_HEADER_SAMPLE_RATE]);
  h.avgBytesPerSec = Get32(&b[KOFW_AUDIO_HEADER_AVG_BYTES_PER_SEC]);
  h.blockAlign = Get16(&b[KOFW_AUDIO_HEADER_BLOCK_ALIGN]);
  h.bitsPerSample = Get16(&b[KOFW_AUDIO_HEADER_BITS_PER_SAMPLE]);
  h.extraSize = Get16(&b[KOFW_AUDIO_HEADER_EXTRA_SIZE]);
  return h;
}

double AudioBlockDurationMs(uint32_t pcmBytes, const AudioHeader& h) noexcept {
  if (h.blockAlign == 0 || h.samplesPerSec == 0) return 0.0;
  return static_cast<double>(pcmBytes) * 1000.0 / h.blockAlign / h.samplesPerSec;
}

uint32_t UsablePcmBytes(int32_t pcmBytes, uint32_t bufferBytes, uint16_t blockAlign) noexcept {
  if (pcmBytes <= 0) return 0;
  uint32_t n = static_cast<uint32_t>(pcmBytes);
  if (n > bufferBytes) n = bufferBytes;
  if (blockAlign > 1) n -= n % blockAlign;
  return n;
}

}  // namespace kotessel::demux

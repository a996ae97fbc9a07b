#include "WaveHeader.h"

namespace kofw {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | (uint32_t(Get16(p + 2)) << 16); }

}  // namespace

WaveFormat Pcm16Format(uint16_t channels, uint32_t sampleRate) {
  WaveFormat f;
  f.formatTag = KOFW_WAVE_FORMAT_PCM;
  f.channels = channels;
  f.sampleRate = sampleRate;
  f.bitsPerSample = 16;
  f.blockAlign = uint16_t(channels * 2);
  f.avgBytesPerSec = uint32_t(f.blockAlign) * sampleRate;
  return f;
}

void WriteWaveHeader(const WaveFormat& f, uint8_t* out) {
  Put16(out + KOFW_AUDIO_HEADER_FORMAT_TAG, f.formatTag);
  Put16(out + KOFW_AUDIO_HEADER_CHANNELS, f.channels);
  Put32(out + KOFW_AUDIO_HEADER_SAMPLE_RATE, f.sampleRate);
  Put32(out + KOFW_AUDIO_HEADER_AVG_BYTES_PER_SEC, f.avgBytesPerSec);
  Put16(out + KOFW_AUDIO_HEADER_BLOCK_ALIGN, f.blockAlign);
  Put16(out + KOFW_AUDIO_HEADER_BITS_PER_SAMPLE, f.bitsPerSample);
  Put16(out + KOFW_AUDIO_HEADER_EXTRA_SIZE, f.extraSize);
}

WaveFormat ReadWaveHeader(const uint8_t* in) {
  WaveFormat f;
  f.formatTag = Get16(in + KOFW_AUDIO_HEADER_FORMAT_TAG);
  f.channels = Get16(in + KOFW_AUDIO_HEADER_CHANNELS);
  f.sampleRate = Get32(in + KOFW_AUDIO_HEADER_SAMPLE_RATE);
  f.avgBytesPerSec = Get32(in + KOFW_AUDIO_HEADER_AVG_BYTES_PER_SEC);
  f.blockAlign = Get16(in + KOFW_AUDIO_HEADER_BLOCK_ALIGN);
  f.bitsPerSample = Get16(in + KOFW_AUDIO_HEADER_BITS_PER_SAMPLE);
  f.extraSize = Get16(in + KOFW_AUDIO_HEADER_EXTRA_SIZE);
  return f;
}

bool IsCuttablePcm(const WaveFormat& f) {
  return f.formatTag == KOFW_WAVE_FORMAT_PCM && f.bitsPerSample == 16 && f.channels > 0 &&
         f.blockAlign == f.channels * 2 && f.sampleRate > 0;
}

}  // namespace kofw

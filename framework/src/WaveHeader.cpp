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
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.sampleRate = sampleRate;
  f.bitsPerSample = 16;
  f.blockAlign = uint16_t(channels * 2);
  f.avgBytesPerSec = uint32_t(f.blockAlign) * sampleRate;
  return f;
}

void WriteWaveHeader(const WaveFormat& f, uint8_t* out) {
  Put16(out + 0, f.formatTag);
  Put16(out + 2, f.channels);
  Put32(out + 4, f.sampleRate);
  Put32(out + 8, f.avgBytesPerSec);
  Put16(out + 12, f.blockAlign);
  Put16(out + 14, f.bitsPerSample);
  Put16(out + 16, f.extraSize);
}

WaveFormat ReadWaveHeader(const uint8_t* in) {
  WaveFormat f;
  f.formatTag = Get16(in + 0);
  f.channels = Get16(in + 2);
  f.sampleRate = Get32(in + 4);
  f.avgBytesPerSec = Get32(in + 8);
  f.blockAlign = Get16(in + 12);
  f.bitsPerSample = Get16(in + 14);
  f.extraSize = Get16(in + 16);
  return f;
}

bool IsCuttablePcm(const WaveFormat& f) {
  return f.formatTag == kWaveFormatPcm && f.bitsPerSample == 16 && f.channels > 0 && f.blockAlign == f.channels * 2 &&
         f.sampleRate > 0;
}

}  // namespace kofw

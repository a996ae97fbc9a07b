// WAV files made byte by byte, good and bad, for tests that feed sound to a reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kotest {

struct WavHeader {
  uint16_t format = 1;  // 1 PCM, 3 float
  uint16_t channels = 2;
  uint32_t rate = 48000;
  uint16_t bits = 16;
  uint32_t dataBytes = 0;  // as written in the data chunk
  bool extensible = false;
  uint32_t listBytes = 0;  // a LIST chunk before fmt when non-zero
  bool dataFirst = false;  // the data chunk before fmt
  // RF64: 'RF64' in place of 'RIFF' and a ds64 chunk first, holding this data size (the data
  // chunk's own size field is dataBytes, normally 0xFFFFFFFF); no ds64 chunk when `noDs64`.
  bool rf64 = false;
  uint64_t ds64DataBytes = 0;
  bool noDs64 = false;
};

void Put16(std::vector<uint8_t>& v, uint32_t x);
void Put32(std::vector<uint8_t>& v, uint32_t x);
// The header up to and including the data chunk's size.
std::vector<uint8_t> WavHeaderBytes(const WavHeader& h);
// A whole 16-bit PCM file holding `samples` (interleaved for stereo).
std::vector<uint8_t> WavFileBytes(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples);

}  // namespace kotest

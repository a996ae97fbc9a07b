// A WAV file of any content as `encode --audio` reads it: the header parsed as a file and as a
// stream, and the samples read to the end in odd pieces. Whatever sizes the header claims, the
// reader's memory stays bounded and it never hands out more than the file holds.
#include <cstdint>
#include <vector>

#include "FuzzScratch.h"
#include "dvmeta/WavReader.h"

using kotessel::fuzz::FuzzScratch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int64_t fileSize : {static_cast<int64_t>(size), int64_t{-1}}) {
    try {
      const dvmeta::WavFormat f = dvmeta::ParseWavHeader(data, size, fileSize);
      if ((f.channels != 1 && f.channels != 2) ||
          (f.sampleRate != 48000 && f.sampleRate != 44100 && f.sampleRate != 32000))
        __builtin_trap();
      if (fileSize >= 0 && !f.dataToEnd && f.dataOffset + f.dataBytes > static_cast<uint64_t>(fileSize))
        __builtin_trap();
    } catch (const dvmeta::WavError&) {
    }
  }
  const std::string path = FuzzScratch::instance().replace("input.wav", data, size);
  try {
    dvmeta::WavReader reader(path);
    std::vector<int16_t> stereo;
    size_t total = 0;
    for (size_t piece = 1; !reader.atEnd() && total <= size; piece = piece * 3 + 1) {
      stereo.clear();
      const size_t got = reader.Read(piece % 5000, &stereo);
      if (stereo.size() != got * 2) __builtin_trap();
      total += got;
      if (got == 0) break;
    }
    if (total * reader.format().channels * 2 > size) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}

// Canonical 16-bit PCM WAV output: a 44-byte RIFF header followed by the samples. To a file the
// header is patched when the data size is known; to a pipe, which cannot seek, the sizes are
// written as 0xFFFFFFFF ("until the end of the stream"), as streaming readers expect, so memory
// stays flat however long the audio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kotessel::cli {

class WavWriter {
 public:
  // path "-" writes to standard output.
  WavWriter(std::string path, uint32_t sampleRate, uint16_t channels);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Opens the output; false with errno set when it cannot be created.
  bool open();
  bool write(const uint8_t* pcm, size_t bytes);
  // Completes the header; false on any write error.
  bool finish();
  uint64_t dataBytes() const { return dataBytes_; }

  // The 44-byte header for a given data size (0xFFFFFFFF: unknown, both sizes left open).
  static std::vector<uint8_t> header(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes);

 private:
  std::string path_;
  uint32_t rate_;
  uint16_t channels_;
  FILE* file_ = nullptr;
  bool toStdout_ = false;
  uint64_t dataBytes_ = 0;
};

}  // namespace kotessel::cli

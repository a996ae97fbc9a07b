// Canonical 16-bit PCM WAV output: a 44-byte RIFF header followed by the samples. To a file the
// header is patched when the data size is known; to a pipe, which cannot seek, the sizes are
// written as 0xFFFFFFFF ("until the end of the stream"), as streaming readers expect, so memory
// stays flat however long the audio. A stream that is a regular file (standard output sent to a
// file) gets its sizes patched in place at the end, unless it is appended to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kotessel::cli {

class WavWriter {
 public:
  // Writes to `fd` (not owned); a stream gets the open sizes and is never seeked.
  WavWriter(int fd, bool stream, uint32_t sampleRate, uint16_t channels);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Writes the header; false with errno set on failure.
  bool open();
  bool write(const uint8_t* pcm, size_t bytes);
  // Completes the header; false on any write error.
  bool finish();
  uint64_t dataBytes() const { return dataBytes_; }

  // The 44-byte header for a given data size (0xFFFFFFFF: unknown, both sizes left open).
  static std::vector<uint8_t> header(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes);

 private:
  int fd_;
  bool stream_;
  uint32_t rate_;
  uint16_t channels_;
  FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
  off_t patchAt_ = -1;  // where a stream's header starts, when it can be patched
};

}  // namespace kotessel::cli

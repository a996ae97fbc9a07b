// 16-bit PCM WAV output: a canonical 44-byte RIFF header followed by the samples, or, for a WAV
// whose sizes would pass the 32 bits of RIFF (4 GiB), the RF64 form (EBU Tech 3306: 'RF64', a
// 'ds64' chunk with the 64-bit sizes, then 'fmt ' and 'data'; an 80-byte header). Which one is
// chosen before the first byte, from the length the caller expects. To a file the header is
// patched when the data size is known; to a pipe, which cannot seek, the RIFF sizes are written
// as 0xFFFFFFFF ("until the end of the stream"), as streaming readers expect, so memory stays flat
// however long the audio. A stream that is a regular file (standard output sent to a file) gets
// its sizes patched in place at the end, unless it is appended to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kotessel::cli {

class WavWriter {
 public:
  enum class Layout { Riff, Rf64 };
  // The largest data size a RIFF header holds (its RIFF size is 36 bytes more).
  static constexpr uint64_t kRiffDataLimit = 0xFFFFFFFFull - 36;
  // The layout for `dataBytes` of samples: RF64 past `limit` (tests move it).
  static Layout layoutFor(uint64_t dataBytes, uint64_t limit = kRiffDataLimit) {
    return dataBytes > limit ? Layout::Rf64 : Layout::Riff;
  }

  // Writes to `fd` (not owned); a stream gets open sizes and is never seeked. RF64 to a stream
  // that cannot be patched is written as RIFF with open sizes: its length is not known before.
  WavWriter(int fd, bool stream, uint32_t sampleRate, uint16_t channels, Layout layout = Layout::Riff);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Writes the header; false with errno set on failure.
  bool open();
  bool write(const uint8_t* pcm, size_t bytes);
  // Completes the header; false on any write error (EFBIG: more data than a RIFF header holds).
  bool finish();
  uint64_t dataBytes() const { return dataBytes_; }
  Layout layout() const { return layout_; }

  // The 44-byte RIFF header for a given data size (0xFFFFFFFF: unknown, both sizes left open).
  static std::vector<uint8_t> header(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes);
  // The 80-byte RF64 header for a given data size (all ones: unknown).
  static std::vector<uint8_t> rf64Header(uint32_t sampleRate, uint16_t channels, uint64_t dataBytes);

 private:
  std::vector<uint8_t> headerFor(uint64_t dataBytes) const;

  int fd_;
  bool stream_;
  uint32_t rate_;
  uint16_t channels_;
  Layout layout_;
  FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
  off_t patchAt_ = -1;  // where a stream's header starts, when it can be patched
};

}  // namespace kotessel::cli

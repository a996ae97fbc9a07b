// 16-bit PCM WAV input for putting sound into DV frames, RIFF or RF64 (the form of WAVs past
// 4 GiB). The header is parsed from a bounded window of the file's first bytes, and the samples
// are read in pieces, so memory stays flat whatever sizes the header claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "dvmeta/SoundSource.h"

namespace dvmeta {

struct WavFormat {
  int sampleRate = 0;
  int channels = 0;
  uint64_t dataOffset = 0;  // first sample byte
  uint64_t dataBytes = 0;   // whole sample frames only
  bool dataToEnd = false;   // size left open (all ones, as streaming writers leave it)
};

// A WAV that cannot go into DV; what() says why.
class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes of the file's start the header (every chunk before the samples) must fit in.
inline constexpr size_t kWavHeaderWindow = 1 << 20;

// Parses the RIFF header in `data` (the first `size` bytes of the file). `fileSize` is the whole
// file's size, or -1 for a stream. Throws WavError for anything but 16-bit PCM, mono or stereo,
// at 48000, 44100 or 32000 Hz, and for a data chunk larger than the file holds.
WavFormat ParseWavHeader(const uint8_t* data, size_t size, int64_t fileSize);

class WavReader : public SoundSource {
 public:
  // Opens and parses the file; throws WavError (bad content) or std::runtime_error (I/O).
  explicit WavReader(const std::string& path);
  ~WavReader() override;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  const WavFormat& format() const { return format_; }
  int sampleRate() const override { return format_.sampleRate; }
  size_t Read(size_t frames, std::vector<int16_t>* stereo) override;
  // Sample frames read so far, and whether the samples are used up.
  uint64_t framesRead() const { return framesRead_; }
  bool atEnd();

 private:
  size_t Fill(size_t bytes);

  std::string path_;
  FILE* file_ = nullptr;
  WavFormat format_;
  std::vector<uint8_t> pending_;  // read past the header already, not yet handed out
  size_t pendingAt_ = 0;
  uint64_t left_ = 0;    // sample bytes still to come, when bounded_
  bool bounded_ = true;  // false for a stream whose header leaves the size open
  uint64_t framesRead_ = 0;
  bool eof_ = false;
};

}  // namespace dvmeta

// Interleaved 16-bit PCM queued as the blocks it arrived in, cut and joined by sample count.
// Blocks are referenced, not copied: each entry holds its owner alive until it is consumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "WaveHeader.h"

namespace kofw {

class PcmQueue {
 public:
  struct Block {
    std::shared_ptr<void> owner;  // keeps pcm alive while queued
    const uint8_t* pcm = nullptr;
    size_t bytes = 0;
    bool timeValid = false;
    double timeMs = 0.0;
    bool discontinuity = false;
  };

  // Where the next pop starts: time of its first sample when known.
  struct Front {
    bool timeValid = false;
    double timeMs = 0.0;
    bool discontinuity = false;
  };

  // Queues a block of `format`. A format other than the queued one drops what is queued and
  // starts over from this block's format. Trailing bytes short of a whole sample frame are
  // ignored. Returns false (nothing queued) for a format that is not cuttable PCM.
  bool Push(const WaveFormat& format, Block block);

  // Copies exactly n samples per channel to dst (n * blockAlign bytes) and removes them.
  // Returns false and changes nothing when n <= 0 or fewer than n are queued.
  bool Pop(int64_t n, uint8_t* dst, Front* front = nullptr);

  void Reset();

  const WaveFormat& format() const { return format_; }
  int64_t sampleCount() const { return format_.blockAlign ? int64_t(bytes_ / format_.blockAlign) : 0; }
  size_t byteCount() const { return bytes_; }
  size_t blockCount() const { return blocks_.size(); }
  // Samples per channel left in the oldest block, 0 when empty.
  int64_t frontSamples() const;

 private:
  struct Entry {
    Block block;
    size_t offset = 0;
  };
  WaveFormat format_{};
  std::deque<Entry> blocks_;
  size_t bytes_ = 0;
};

}  // namespace kofw

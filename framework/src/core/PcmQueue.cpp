#include "PcmQueue.h"

#include <cstring>

namespace kofw {

bool PcmQueue::Push(const WaveFormat& format, Block block) {
  if (!IsCuttablePcm(format)) return false;
  if (!(format == format_)) {
    Reset();
    format_ = format;
  }
  block.bytes -= block.bytes % format.blockAlign;
  if (block.bytes == 0 || !block.pcm) return true;
  blocks_.push_back(Entry{std::move(block), 0});
  bytes_ += blocks_.back().block.bytes;
  return true;
}

bool PcmQueue::Pop(int64_t n, uint8_t* dst, Front* front) {
  if (n <= 0 || n > sampleCount()) return false;
  size_t want = size_t(n) * format_.blockAlign;
  if (front) {
    const Entry& e = blocks_.front();
    front->discontinuity = e.offset == 0 && e.block.discontinuity;
    front->timeValid = e.block.timeValid;
    front->timeMs = e.block.timeMs + double(e.offset / format_.blockAlign) * 1000.0 / double(format_.sampleRate);
  }
  while (want > 0) {
    Entry& e = blocks_.front();
    size_t take = e.block.bytes - e.offset;
    if (take > want) take = want;
    std::memcpy(dst, e.block.pcm + e.offset, take);
    dst += take;
    want -= take;
    e.offset += take;
    bytes_ -= take;
    if (e.offset == e.block.bytes) blocks_.pop_front();
  }
  return true;
}

void PcmQueue::Reset() {
  blocks_.clear();
  bytes_ = 0;
  format_ = WaveFormat{};
}

int64_t PcmQueue::frontSamples() const {
  if (blocks_.empty()) return 0;
  const Entry& e = blocks_.front();
  return int64_t((e.block.bytes - e.offset) / format_.blockAlign);
}

}  // namespace kofw

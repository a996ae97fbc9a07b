#include "dvmeta/BlockMerger.h"

#include <algorithm>
#include <cstring>

#include "BlockDamage.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameInfo.h"

namespace dvmeta {

namespace {

using namespace dvframe;

int SequencesOf(size_t size) {
  return static_cast<int>(std::min(size, static_cast<size_t>(kFrameSize625)) / kDifSequenceSize);
}

// Quantisation of the frame's audio: the AAUX source pack says; 16 when it cannot be read.
int AudioBits(const uint8_t* frame, size_t size) {
  const auto audio = ParseFrame(frame, size).audio;
  return audio && audio->bits ? *audio->bits : 16;
}

bool Damaged(const uint8_t* frame, int offset, bool video, int bits) {
  return video ? detail::VideoBlockSta(frame + offset) != 0 : detail::AudioBlockHasErrorCode(frame + offset, bits);
}

template <typename F>
void ForEachBlock(size_t size, F&& f) {
  const int sequences = SequencesOf(size);
  for (int s = 0; s < sequences; ++s)
    for (int b = AudioBlockIndex(0); b < kDifBlocksPerSequence; ++b) f(BlockOffset(s, b), detail::IsVideoBlock(b));
}

}  // namespace

BlockDamage CountDamagedBlocks(const uint8_t* frame, size_t size) {
  BlockDamage d;
  const int bits = AudioBits(frame, size);
  ForEachBlock(size, [&](int offset, bool video) {
    if (Damaged(frame, offset, video, bits)) ++(video ? d.videoBlocks : d.audioBlocks);
  });
  return d;
}

MergeResult BlockMerger::Merge(const std::vector<const uint8_t*>& readings, size_t size, uint8_t* out) {
  MergeResult r;
  r.donors.assign(readings.size(), 0);
  if (readings.empty()) return r;
  std::vector<int> bits(readings.size());
  int fewest = -1;
  for (size_t i = 0; i < readings.size(); ++i) {
    bits[i] = AudioBits(readings[i], size);
    const int damaged = CountDamagedBlocks(readings[i], size).total();
    if (fewest < 0 || damaged < fewest) {
      fewest = damaged;
      r.base = i;
    }
  }
  if (out != readings[r.base]) std::memcpy(out, readings[r.base], size);
  ForEachBlock(size, [&](int offset, bool video) {
    if (!Damaged(out, offset, video, bits[r.base])) return;
    for (size_t i = 0; i < readings.size(); ++i) {
      if (i == r.base || Damaged(readings[i], offset, video, bits[i])) continue;
      std::memcpy(out + offset, readings[i] + offset, kDifBlockSize);
      ++r.donors[i];
      ++r.replacedBlocks;
      return;
    }
    ++(video ? r.after.videoBlocks : r.after.audioBlocks);
  });
  return r;
}

}  // namespace dvmeta

#include "dvmeta/BlockMerger.h"

#include <cstring>

#include "dvformat/DVFrame.h"

namespace dvmeta {

namespace {

using namespace kotessel::dvformat;

// A video block (v, 0..134) or an audio block (k, 0..8) of one sequence.
struct Block {
  int sequence;
  bool video;
  int index;
  int offset() const { return BlockOffset(sequence, video ? VideoBlockIndex(index) : AudioBlockIndex(index)); }
};

bool Damaged(const uint8_t* frame, size_t size, const Block& b, int bits) {
  return b.video ? VideoBlockSta(frame, size, b.sequence, b.index) > 0
                 : AudioBlockErrorSamples(frame, size, b.sequence, b.index, bits) > 0;
}

}  // namespace

int DamagedBlocks(const FrameDamage& d) {
  if (!d.readable) return kSequences625 * kDifBlocksPerSequence;
  return d.videoErrorBlocks + d.audioErrorBlocks + d.blockIdErrors + (d.headerDamaged ? 1 : 0);
}

MergeResult BlockMerger::Merge(const std::vector<const uint8_t*>& readings, size_t size, uint8_t* out) {
  MergeResult r;
  r.donors.assign(readings.size(), 0);
  if (readings.empty()) return r;
  std::vector<int> bits(readings.size());
  std::vector<bool> dv(readings.size());
  int fewest = -1;
  for (size_t i = 0; i < readings.size(); ++i) {
    const FrameDamage d = AnalyseFrame(readings[i], size);
    bits[i] = d.audioBits;
    dv[i] = d.readable;
    const int damaged = DamagedBlocks(d);
    if (fewest < 0 || damaged < fewest) {
      fewest = damaged;
      r.base = i;
    }
  }
  std::memcpy(out, readings[r.base], size);
  if (fewest == 0 || readings.size() == 1) return r;

  // Every audio block is looked at, in use or not: mending one harms nothing.
  const int sequences = static_cast<int>(size / kDifSequenceSize);
  for (int s = 0; s < sequences && s < kSequences625; ++s) {
    auto mend = [&](const Block& b) {
      if (!Damaged(out, size, b, bits[r.base])) return;
      for (size_t i = 0; i < readings.size(); ++i) {
        // Bytes that are not this block (a reading that is not DV, a block whose ID differs) show
        // no STA and no error code, yet are no clean copy of it.
        if (i == r.base || !dv[i] || std::memcmp(readings[i] + b.offset(), out + b.offset(), kDifIdSize) != 0 ||
            Damaged(readings[i], size, b, bits[i]))
          continue;
        std::memcpy(out + b.offset(), readings[i] + b.offset(), kDifBlockSize);
        ++r.donors[i];
        ++r.replacedBlocks;
        return;
      }
      ++r.unmendedBlocks;
    };
    for (int v = 0; v < kVideoBlocksPerSequence; ++v) mend({s, true, v});
    for (int k = 0; k < kAudioBlocksPerSequence; ++k) mend({s, false, k});
  }
  return r;
}

}  // namespace dvmeta

// Makes one frame out of several readings of the same tape frame, block by block: it starts
// from the reading with the fewest damaged blocks (the first on a tie) and replaces each video
// block whose STA is not 0, and each audio block holding error codes, by the same block of
// another reading where that block is clean. A clean block is the same bytes in every reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvmeta {

struct BlockDamage {
  int videoBlocks = 0;  // video blocks with a non-zero STA
  int audioBlocks = 0;  // audio blocks with an error code in a sample slot
  int total() const { return videoBlocks + audioBlocks; }
};

// The damaged blocks of one stored frame of `size` bytes.
BlockDamage CountDamagedBlocks(const uint8_t* frame, size_t size);

struct MergeResult {
  size_t base = 0;          // the reading the frame started from
  BlockDamage after;        // what is still damaged
  int replacedBlocks = 0;   // blocks taken from other readings
  std::vector<int> donors;  // blocks each reading gave (by reading)
};

class BlockMerger {
 public:
  // `readings` are whole frames of `size` bytes; `out` receives the merged frame (it may be
  // one of the readings' buffers only when that reading is the only one).
  MergeResult Merge(const std::vector<const uint8_t*>& readings, size_t size, uint8_t* out);
};

}  // namespace dvmeta

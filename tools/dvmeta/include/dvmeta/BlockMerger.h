// Makes one frame out of several readings of the same tape frame, block by block: it starts
// from the reading with the fewest damaged blocks (the first on a tie) and replaces each video
// block whose STA is not 0, and each audio block holding error codes, by the same block of
// another reading where that block is clean. A clean block is the same bytes in every reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvmeta/FrameDamage.h"

namespace dvmeta {

// How damaged a reading is, to choose between readings: its video blocks with a non-zero STA,
// audio blocks with error codes and blocks with a wrong ID, the header counting as one; a frame
// without the DV signature counts as all its blocks.
int DamagedBlocks(const FrameDamage& d);

struct MergeResult {
  size_t base = 0;          // the reading the frame started from
  int replacedBlocks = 0;   // blocks taken from other readings
  int unmendedBlocks = 0;   // damaged blocks no reading had clean
  std::vector<int> donors;  // blocks each reading gave
};

class BlockMerger {
 public:
  // `readings` are whole frames of `size` bytes; `out` (size bytes) receives the merged frame.
  MergeResult Merge(const std::vector<const uint8_t*>& readings, size_t size, uint8_t* out);
};

}  // namespace dvmeta

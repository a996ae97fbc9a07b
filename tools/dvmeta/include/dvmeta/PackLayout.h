// Where the subcode packs sit: each of the two subcode blocks of a DIF sequence holds six sync
// blocks of eight bytes (two ID bytes, one reserved byte, a five-byte pack).
#pragma once

#include "dvformat/DVFrame.h"

namespace dvmeta {

inline constexpr int kSyncBlocksPerSubcodeBlock = 6;
inline constexpr int kSyncBlocksPerSequence = kotessel::dvformat::kSubcodeBlocks * kSyncBlocksPerSubcodeBlock;
inline constexpr int kSyncBlockSize = 8;
inline constexpr int kSyncBlockPackAt = 3;

// Byte offset in the frame of the pack of sync block `index` (0..11) of `sequence`.
constexpr int SyncBlockPackOffset(int sequence, int index) {
  return kotessel::dvformat::BlockOffset(sequence,
                                         kotessel::dvformat::kFirstSubcodeBlock + index / kSyncBlocksPerSubcodeBlock) +
         kotessel::dvformat::kDifIdSize + (index % kSyncBlocksPerSubcodeBlock) * kSyncBlockSize + kSyncBlockPackAt;
}
static_assert(SyncBlockPackOffset(0, 0) == 86);

}  // namespace dvmeta

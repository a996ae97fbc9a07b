// Which DIF blocks of a stored frame the deck marked as damaged. Interim: the frame damage
// analysis gives these a public home.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvformat/DVFrame.h"

namespace dvmeta::detail {

// Video blocks are every block from the first audio block on that is not an audio block.
constexpr bool IsVideoBlock(int block) {
  return block >= dvframe::AudioBlockIndex(0) && (block - dvframe::AudioBlockIndex(0)) % 16 != 0;
}

// STA: the high nibble of byte 3 of a video block; 0 when the block is sound.
inline int VideoBlockSta(const uint8_t* block) { return block[dvframe::kDifIdSize] >> 4; }

// Whether one of the audio block's sample slots holds the error code: 0x8000 in 16-bit audio,
// 0x800 in 12-bit (two samples packed in three bytes).
inline bool AudioBlockHasErrorCode(const uint8_t* block, int bits) {
  const uint8_t* data = block + dvframe::kDifIdSize + dvframe::kPackSize;
  const int bytes = dvframe::kDifBlockSize - dvframe::kDifIdSize - dvframe::kPackSize;
  if (bits == 12) {
    for (int i = 0; i + 2 < bytes; i += 3)
      if ((data[i] == 0x80 && (data[i + 2] & 0xF0) == 0) || (data[i + 1] == 0x80 && (data[i + 2] & 0x0F) == 0))
        return true;
    return false;
  }
  for (int i = 0; i + 1 < bytes; i += 2)
    if (data[i] == 0x80 && data[i + 1] == 0x00) return true;
  return false;
}

}  // namespace dvmeta::detail

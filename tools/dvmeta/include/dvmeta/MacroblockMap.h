// Where the macroblock a video DIF block carries sits in the picture (DV25). A DIF sequence holds
// 27 video segments of five macroblocks; macroblock q of segment k of sequence i belongs to
// superblock row (i + {2, 6, 8, 0, 4}[q]) mod sequences, column {2, 1, 3, 0, 4}[q], and is
// macroblock k of that superblock, whose 27 macroblocks run down and up its macroblock columns.
#pragma once

#include <optional>

namespace dvmeta {

enum class VideoSampling {
  k411,  // 525/60, and 625/50 with a non-zero application ID: macroblocks of 32x8
  k420,  // 625/50 with application ID 0: macroblocks of 16x16
};

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// The picture area of the macroblock stored in video block `v` (0..134, the order of
// VideoBlockIndex in FrameDamage.h) of DIF sequence `sequence` of a frame of `sequences` DIF
// sequences (10 or 12); nothing when an argument is out of range.
std::optional<PictureRect> MacroblockRect(int sequence, int v, int sequences, VideoSampling sampling);

}  // namespace dvmeta

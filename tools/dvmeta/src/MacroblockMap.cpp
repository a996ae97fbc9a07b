#include "dvmeta/MacroblockMap.h"

#include "dvformat/DVFrame.h"

namespace dvmeta {

namespace {

using namespace kotessel::dvformat;

constexpr int kMacroblocksPerSegment = 5;
constexpr int kSegmentsPerSequence = 27;
constexpr int kSuperblockRowOffset[kMacroblocksPerSegment] = {2, 6, 8, 0, 4};
constexpr int kSuperblockColumn[kMacroblocksPerSegment] = {2, 1, 3, 0, 4};

// 4:2:0: a superblock is 9 macroblocks wide and 3 high; 16x16 pixels each.
PictureRect Place420(int row, int column, int k) {
  const int col = k / 3;
  const int down = k % 3;
  const int mbRow = col % 2 == 0 ? down : 2 - down;
  return {(column * 9 + col) * 16, (row * 3 + mbRow) * 16, 16, 16};
}

// 4:1:1: a superblock covers 4.5 macroblock columns of 6 macroblocks (32x8 pixels): the 27 fill a
// grid of 6 x 5 from its first cell in even superblock columns and from its fourth in odd ones, so
// neighbouring superblocks share the half column between them. The last column of the picture is
// only 16 pixels wide; its macroblocks are 16x16 instead, three to the superblock.
PictureRect Place411(int row, int column, int k) {
  constexpr int kColumnStart[5] = {0, 4, 9, 13, 18};  // in macroblock columns
  const int cell = column % 2 == 0 ? k : k + 3;
  const int col = cell / 6;
  const int down = cell % 6;
  const int mbRow = col % 2 == 0 ? down : 5 - down;
  const int x = (kColumnStart[column] + col) * 32;
  if (x + 32 > kWidth) return {x, row * 48 + (k - 24) * 16, 16, 16};
  return {x, (row * 6 + mbRow) * 8, 32, 8};
}

}  // namespace

std::optional<PictureRect> MacroblockRect(int sequence, int v, int sequences, VideoSampling sampling) {
  if ((sequences != kSequences525 && sequences != kSequences625) || sequence < 0 || sequence >= sequences || v < 0 ||
      v >= kSegmentsPerSequence * kMacroblocksPerSegment)
    return std::nullopt;
  const int segment = v / kMacroblocksPerSegment;
  const int q = v % kMacroblocksPerSegment;
  static_assert(kSegmentsPerSequence * kMacroblocksPerSegment == 135);
  const int row = (sequence + kSuperblockRowOffset[q]) % sequences;
  const int column = kSuperblockColumn[q];
  return sampling == VideoSampling::k420 ? Place420(row, column, segment) : Place411(row, column, segment);
}

}  // namespace dvmeta

// Lines up several transfers of one tape frame by frame, by what the tape itself carries: the
// timecode, the recording date and time and, where present, the absolute track number. A
// transfer may miss frames, repeat them, go back over a stretch, or start and end elsewhere on
// the tape; the result is every frame of the tape once, in tape order, with every reading of it.
// Frames that share a timecode and carry no date are one frame only when near each other: a
// count begun anew further on is a recording of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dvmeta/FrameDamage.h"

namespace dvmeta {

// What identifies a frame on the tape.
struct TapeKey {
  std::optional<int64_t> timecode;       // frames since 00:00:00:00
  std::optional<int64_t> recorded;       // seconds, as ToSeconds counts them
  std::optional<int64_t> absoluteTrack;  // where the subcode carries it
};

TapeKey TapeKeyOf(const FrameDamage& frame);
// Whether two readings can be the same frame: every field both carry agrees, and they share a
// timecode or an absolute track number.
bool SameTapeFrame(const TapeKey& a, const TapeKey& b);

struct Reading {
  int transfer = 0;   // input index
  int64_t frame = 0;  // frame index in that transfer's file
};

struct AlignedFrame {
  std::vector<Reading> readings;  // in the order the transfers were added
  TapeKey key;                    // what the readings together say
};

class TransferAligner {
 public:
  // Frames of one transfer in file order; transfers in input order. A frame that carries no
  // timecode takes one from its neighbours in the same transfer when one is near.
  // Returns how many of its frames met a frame of the transfers added before.
  int64_t AddTransfer(const std::vector<TapeKey>& frames);
  const std::vector<AlignedFrame>& frames() const { return frames_; }

 private:
  std::vector<AlignedFrame> frames_;
  int transfers_ = 0;
};

}  // namespace dvmeta

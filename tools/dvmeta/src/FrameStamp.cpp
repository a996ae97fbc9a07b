#include "dvmeta/FrameStamp.h"

#include <algorithm>

#include "dvformat/DVFrame.h"
#include "dvmeta/PackLayout.h"

namespace dvmeta {

namespace {

using namespace kotessel::dvformat;

int Sequences(const uint8_t* frame, size_t size) {
  if (size < static_cast<size_t>(kSignatureSize)) return 0;
  const int nominal = IsDsf625(frame[3]) ? kSequences625 : kSequences525;
  return std::min(nominal, static_cast<int>(size / kDifSequenceSize));
}

uint8_t* SyncBlockPack(uint8_t* frame, int sequence, int index) { return frame + SyncBlockPackOffset(sequence, index); }

uint8_t* VauxPack(uint8_t* frame, int sequence, int index) {
  return frame + BlockOffset(sequence, kFirstVauxBlock + index / kPacksPerVauxBlock) + kDifIdSize +
         (index % kPacksPerVauxBlock) * kPackSize;
}

uint8_t* AauxPack(uint8_t* frame, int sequence, int k) {
  return frame + BlockOffset(sequence, AudioBlockIndex(k)) + kDifIdSize;
}

// Writes the date and time packs of one area over `slot(i)` for i in [0, count): over packs of
// those kinds where they exist, else into the two empty slots after each `anchor` pack.
template <typename Slot>
void WriteArea(int count, Slot&& slot, uint8_t anchor, uint8_t dateHeader, const RecordingTime& t) {
  bool found = false;
  for (int i = 0; i < count; ++i) {
    uint8_t* pack = slot(i);
    if (pack[0] == dateHeader) {
      EncodeDatePack(t, dateHeader, pack);
      found = true;
    } else if (pack[0] == dateHeader + 1) {
      EncodeTimePack(t, static_cast<uint8_t>(dateHeader + 1), pack);
      found = true;
    }
  }
  if (found) return;
  for (int i = 0; i + 2 < count; ++i)
    if (slot(i)[0] == anchor && slot(i + 1)[0] == kPackNone && slot(i + 2)[0] == kPackNone) {
      EncodeDatePack(t, dateHeader, slot(i + 1));
      EncodeTimePack(t, static_cast<uint8_t>(dateHeader + 1), slot(i + 2));
    }
}

}  // namespace

void WriteTimecode(uint8_t* frame, size_t size, const Timecode& tc) {
  const int sequences = Sequences(frame, size);
  const bool is625 = IsDsf625(frame[3]);
  for (int s = 0; s < sequences; ++s)
    for (int i = 0; i < kSyncBlocksPerSequence; ++i)
      if (i % kSyncBlocksPerSubcodeBlock < 4) EncodeTimecodePack(tc, is625, SyncBlockPack(frame, s, i));
}

void WriteRecordingTime(uint8_t* frame, size_t size, const RecordingTime& t) {
  const int sequences = Sequences(frame, size);
  for (int s = 0; s < sequences; ++s) {
    for (int b = 0; b < kSubcodeBlocks; ++b) {
      EncodeDatePack(t, kPackVauxRecDate, SyncBlockPack(frame, s, b * kSyncBlocksPerSubcodeBlock + 4));
      EncodeTimePack(t, kPackVauxRecTime, SyncBlockPack(frame, s, b * kSyncBlocksPerSubcodeBlock + 5));
    }
    WriteArea(
        kVauxBlocks * kPacksPerVauxBlock, [&](int i) { return VauxPack(frame, s, i); }, kPackVauxSourceControl,
        kPackVauxRecDate, t);
    WriteArea(
        kAudioBlocksPerSequence, [&](int k) { return AauxPack(frame, s, k); }, kPackAauxSourceControl, kPackAauxRecDate,
        t);
  }
}

}  // namespace dvmeta

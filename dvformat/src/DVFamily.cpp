#include "dvformat/DVFamily.h"

#include "dvformat/DVFrame.h"

namespace kotessel::dvformat {

namespace {

constexpr int kStypeDv50 = 0x04;   // 50 Mb/s 4:2:2
constexpr int kStypeHdIec = 0x02;  // HD of the consumer format
constexpr int kStypeUnset = 0x1F;  // all ones: a pack that leaves the field unset (DV25 writers do)
constexpr uint8_t kFscBit = 0x08;  // byte 1 of a block identifier: second DIF channel

DvFamily FamilyOfStype(int stype) {
  if (stype == kStypeDv50) return DvFamily::Dv50;
  // 0x14/0x15 (1080 lines) and 0x18/0x19 (720 lines) of the 100 Mb/s format.
  if (stype == kStypeHdIec || ((stype & 0x10) != 0 && stype != kStypeUnset)) return DvFamily::Hd;
  return DvFamily::Dv25;
}

}  // namespace

int VauxSourceStype(const uint8_t* frame, size_t size) {
  if (frame == nullptr || size < static_cast<size_t>(BlockOffset(0, kFirstVauxBlock + kVauxBlocks))) return -1;
  for (int b = 0; b < kVauxBlocks; ++b) {
    const uint8_t* block = frame + BlockOffset(0, kFirstVauxBlock + b);
    for (int p = 0; p < kPacksPerVauxBlock; ++p) {
      const uint8_t* pack = block + kDifIdSize + p * kPackSize;
      if (pack[0] == kPackVauxSource) return pack[3] & 0x1F;
    }
  }
  return -1;
}

DvFamily FamilyOfFrame(const uint8_t* frame, size_t size) {
  if (frame == nullptr || size < static_cast<size_t>(kSignatureSize)) return DvFamily::Dv25;
  const int stype = VauxSourceStype(frame, size);
  if (stype >= 0 && FamilyOfStype(stype) != DvFamily::Dv25) return FamilyOfStype(stype);
  const size_t end = static_cast<size_t>(FrameSizeForDsf(frame[3]));
  if (size >= end + kSignatureSize) {
    const uint8_t* next = frame + end;
    // The header block of sequence 0 of the second channel: 1F, sequence 0 with FSC, block 0.
    if (next[0] == 0x1F && (next[1] & 0xF0) == 0 && (next[1] & kFscBit) != 0 && next[2] == 0) return DvFamily::Dv50;
  }
  return DvFamily::Dv25;
}

}  // namespace kotessel::dvformat

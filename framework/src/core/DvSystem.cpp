#include "DvSystem.h"

namespace kofw {

size_t FrameSizeOf(DvSystem system) {
  switch (system) {
    case DvSystem::System525_60: return kDvFrameSize525;
    case DvSystem::System625_50: return kDvFrameSize625;
    default: return 0;
  }
}

int HeightOf(DvSystem system) {
  switch (system) {
    case DvSystem::System525_60: return kotessel::dvformat::kHeight525;
    case DvSystem::System625_50: return kotessel::dvformat::kHeight625;
    default: return 0;
  }
}

void FrameRateOf(DvSystem system, int* num, int* den) {
  const kotessel::dvformat::TvSystem& s = kotessel::dvformat::TvSystemOf(system != DvSystem::System525_60);
  *num = s.rateNum;
  *den = s.rateDen;
}

bool HasFrameSignature(const uint8_t* frame, size_t size) {
  return kotessel::dvformat::HasHeaderSignature(frame, size);
}

DvSystem SystemOfFrame(const uint8_t* frame, size_t size) {
  if (!HasFrameSignature(frame, size)) return DvSystem::None;
  DvSystem system = kotessel::dvformat::IsDsf625(frame[3]) ? DvSystem::System625_50 : DvSystem::System525_60;
  return size >= FrameSizeOf(system) ? system : DvSystem::None;
}

DvSystem SystemOfHeight(long height) {
  if (height == kotessel::dvformat::kHeight525) return DvSystem::System525_60;
  if (height == kotessel::dvformat::kHeight625) return DvSystem::System625_50;
  return DvSystem::None;
}

}  // namespace kofw

namespace kofw {

DvSystem ChooseEncodeSystem(long formatHeight, long pictureHeight) {
  DvSystem s = SystemOfHeight(formatHeight);
  return s != DvSystem::None ? s : SystemOfHeight(pictureHeight);
}

}  // namespace kofw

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
    case DvSystem::System525_60: return 480;
    case DvSystem::System625_50: return 576;
    default: return 0;
  }
}

void FrameRateOf(DvSystem system, int* num, int* den) {
  if (system == DvSystem::System525_60) {
    *num = 30000;
    *den = 1001;
  } else {
    *num = 25;
    *den = 1;
  }
}

bool HasFrameSignature(const uint8_t* frame, size_t size) {
  return frame && size >= 4 && frame[0] == 0x1F && frame[1] == 0x07 && frame[2] == 0x00 && (frame[3] & 0x0F) == 0x0F;
}

DvSystem SystemOfFrame(const uint8_t* frame, size_t size) {
  if (!HasFrameSignature(frame, size)) return DvSystem::None;
  DvSystem system = (frame[3] & 0x80) ? DvSystem::System625_50 : DvSystem::System525_60;
  return size >= FrameSizeOf(system) ? system : DvSystem::None;
}

DvSystem SystemOfHeight(long height) {
  if (height == 480) return DvSystem::System525_60;
  if (height == 576) return DvSystem::System625_50;
  return DvSystem::None;
}

}  // namespace kofw

namespace kofw {

DvSystem ChooseEncodeSystem(long formatHeight, long pictureHeight) {
  DvSystem s = SystemOfHeight(formatHeight);
  return s != DvSystem::None ? s : SystemOfHeight(pictureHeight);
}

}  // namespace kofw

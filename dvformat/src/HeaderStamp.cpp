#include "dvformat/HeaderStamp.h"

#include <cstring>

#include "dvformat/DVFrame.h"

namespace kotessel::dvformat {

namespace {

const uint8_t kStampPal[kHeaderStampBytes] = {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78};
const uint8_t kStampNtsc[kHeaderStampBytes] = {0x1F, 0x07, 0x00, 0x3F, 0x78, 0x78, 0x78, 0x78};

}  // namespace

const uint8_t* HeaderStamp(bool isPal) { return isPal ? kStampPal : kStampNtsc; }

void ApplyHeaderStamp(uint8_t* frame, bool isPal) { std::memcpy(frame, HeaderStamp(isPal), kHeaderStampBytes); }

void ApplyHostHeaderStamp(uint8_t* frame, bool isPal) {
  constexpr uint8_t kIdBits = 0x07;
  const bool keepIds = HasHeaderSignature(frame, kSignatureSize);
  uint8_t ids[4];
  for (int i = 0; i < 4; ++i) ids[i] = frame[4 + i] & kIdBits;
  ApplyHeaderStamp(frame, isPal);
  if (!keepIds) return;
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<uint8_t>((frame[4 + i] & ~kIdBits) | ids[i]);
}

}  // namespace kotessel::dvformat

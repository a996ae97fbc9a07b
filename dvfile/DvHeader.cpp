#include "DvHeader.h"

#include <cstring>

#include "dvformat/DVFamily.h"
#include "dvformat/DVFrame.h"

namespace dvfile {

namespace {

const uint8_t kStampPal[kHeaderStampBytes] = {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78};
const uint8_t kStampNtsc[kHeaderStampBytes] = {0x1F, 0x07, 0x00, 0x3F, 0x78, 0x78, 0x78, 0x78};

}  // namespace

bool MatchesSignature(const uint8_t* b) {
  return b[0] == 0x1F && b[1] == 0x07 && b[2] == 0x00 && (b[3] & 0x0F) == 0x0F;
}

bool ProbeLooksLikeDv(const uint8_t* buffer, size_t count) {
  if (count != kProbeBytes || !MatchesSignature(buffer)) return false;
  if (dvframe::FamilyOfFrame(buffer, count) != dvframe::DvFamily::Dv25) return false;
  return MatchesSignature(buffer + (HeaderIsPal(buffer) ? 144000 : 120000));
}

bool SystemIsPal(const uint8_t* header, const uint8_t* at525, const uint8_t* at625) {
  const bool next525 = at525 && MatchesSignature(at525), next625 = at625 && MatchesSignature(at625);
  if (next525 != next625) return next625;
  return HeaderIsPal(header);
}

bool IsDvExtension(kocom::OleStringView extension) { return extension == OLESTR(".dv"); }

const uint8_t* HeaderStamp(bool isPal) { return isPal ? kStampPal : kStampNtsc; }

void ApplyHeaderStamp(uint8_t* frame, bool isPal) { std::memcpy(frame, HeaderStamp(isPal), kHeaderStampBytes); }

void ApplyHostHeaderStamp(uint8_t* frame, bool isPal) {
  constexpr uint8_t kIdBits = 0x07;
  const bool keepIds = MatchesSignature(frame);
  uint8_t ids[4];
  for (int i = 0; i < 4; ++i) ids[i] = frame[4 + i] & kIdBits;
  ApplyHeaderStamp(frame, isPal);
  if (!keepIds) return;
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<uint8_t>((frame[4 + i] & ~kIdBits) | ids[i]);
}

bool FrameFitsFile(const uint8_t* header, int64_t size, bool fileFixed, bool fileIsPal) {
  constexpr int64_t kPalSize = dvframe::kFrameSize625, kNtscSize = dvframe::kFrameSize525;
  if (!header || size < 4) return false;
  const bool headerIsPal = HeaderIsPal(header);
  if (!fileFixed) return size >= (headerIsPal ? kPalSize : kNtscSize);
  if (size < (fileIsPal ? kPalSize : kNtscSize)) return false;
  return fileIsPal || !headerIsPal || size < kPalSize;
}

}  // namespace dvfile

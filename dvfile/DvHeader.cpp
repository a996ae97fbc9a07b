#include "DvHeader.h"

#include <cstring>

#include "dvformat/DVFamily.h"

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

bool IsDvExtension(kocom::OleStringView extension) { return extension == OLESTR(".dv"); }

const uint8_t* HeaderStamp(bool isPal) { return isPal ? kStampPal : kStampNtsc; }

void ApplyHeaderStamp(uint8_t* frame, bool isPal) { std::memcpy(frame, HeaderStamp(isPal), kHeaderStampBytes); }

}  // namespace dvfile

#include "dvfile/DvHeader.h"

#include "dvformat/DVFamily.h"
#include "dvformat/DVFrame.h"

namespace kotessel::dvfile {

namespace {

bool IsHeader(const uint8_t* bytes) {
  return kotessel::dvformat::HasHeaderSignature(bytes, kotessel::dvformat::kSignatureSize);
}

}  // namespace

bool ProbeLooksLikeDv(const uint8_t* buffer, size_t count) {
  if (count != kProbeBytes || !IsHeader(buffer)) return false;
  if (kotessel::dvformat::FamilyOfFrame(buffer, count) != kotessel::dvformat::DvFamily::Dv25) return false;
  return IsHeader(buffer + kotessel::dvformat::FrameSizeForDsf(buffer[3]));
}

bool IsDvExtension(kocom::OleStringView extension) { return extension == OLESTR(".dv"); }

bool FrameFitsFile(const uint8_t* frame, int64_t size, bool fileFixed, bool fileIsPal) {
  constexpr int64_t kPalSize = kotessel::dvformat::kFrameSize625, kNtscSize = kotessel::dvformat::kFrameSize525;
  if (!frame || size < kotessel::dvformat::kSignatureSize) return false;
  const bool frameIsPal = kotessel::dvformat::FrameIs625(frame, static_cast<size_t>(size));
  if (!fileFixed) return size >= (frameIsPal ? kPalSize : kNtscSize);
  if (size < (fileIsPal ? kPalSize : kNtscSize)) return false;
  return fileIsPal || size < kPalSize || !frameIsPal;
}

}  // namespace kotessel::dvfile

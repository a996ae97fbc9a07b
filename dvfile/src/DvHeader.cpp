#include "dvfile/DvHeader.h"

#include "dvformat/DVFamily.h"
#include "dvformat/DVFrame.h"

namespace dvfile {

namespace {

bool IsHeader(const uint8_t* bytes) { return dvframe::HasHeaderSignature(bytes, dvframe::kSignatureSize); }

}  // namespace

bool ProbeLooksLikeDv(const uint8_t* buffer, size_t count) {
  if (count != kProbeBytes || !IsHeader(buffer)) return false;
  if (dvframe::FamilyOfFrame(buffer, count) != dvframe::DvFamily::Dv25) return false;
  return IsHeader(buffer + dvframe::FrameSizeForDsf(buffer[3]));
}

bool IsDvExtension(kocom::OleStringView extension) { return extension == OLESTR(".dv"); }

bool FrameFitsFile(const uint8_t* frame, int64_t size, bool fileFixed, bool fileIsPal) {
  constexpr int64_t kPalSize = dvframe::kFrameSize625, kNtscSize = dvframe::kFrameSize525;
  if (!frame || size < dvframe::kSignatureSize) return false;
  const bool frameIsPal = dvframe::FrameIs625(frame, static_cast<size_t>(size));
  if (!fileFixed) return size >= (frameIsPal ? kPalSize : kNtscSize);
  if (size < (fileIsPal ? kPalSize : kNtscSize)) return false;
  return fileIsPal || size < kPalSize || !frameIsPal;
}

}  // namespace dvfile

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

bool SystemIsPal(const uint8_t* header, const uint8_t* at525, const uint8_t* at625) {
  const bool next525 = at525 && IsHeader(at525), next625 = at625 && IsHeader(at625);
  if (next525 != next625) return next625;
  return dvframe::IsDsf625(header[3]);
}

bool IsDvExtension(kocom::OleStringView extension) { return extension == OLESTR(".dv"); }

bool FrameFitsFile(const uint8_t* header, int64_t size, bool fileFixed, bool fileIsPal) {
  constexpr int64_t kPalSize = dvframe::kFrameSize625, kNtscSize = dvframe::kFrameSize525;
  if (!header || size < dvframe::kSignatureSize) return false;
  const bool headerIsPal = dvframe::IsDsf625(header[3]);
  if (!fileFixed) return size >= (headerIsPal ? kPalSize : kNtscSize);
  if (size < (fileIsPal ? kPalSize : kNtscSize)) return false;
  return fileIsPal || !headerIsPal || size < kPalSize;
}

}  // namespace dvfile

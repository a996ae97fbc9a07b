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

bool SystemIsPal(const uint8_t* header, const uint8_t* at525, const uint8_t* at625) {
  const bool next525 = at525 && IsHeader(at525), next625 = at625 && IsHeader(at625);
  if (next525 != next625) return next625;
  return kotessel::dvformat::IsDsf625(header[3]);
}

bool IsDvExtension(kocom::OleStringView extension) { return extension == OLESTR(".dv"); }

bool FrameFitsFile(const uint8_t* header, int64_t size, bool fileFixed, bool fileIsPal) {
  constexpr int64_t kPalSize = kotessel::dvformat::kFrameSize625, kNtscSize = kotessel::dvformat::kFrameSize525;
  if (!header || size < kotessel::dvformat::kSignatureSize) return false;
  const bool headerIsPal = kotessel::dvformat::IsDsf625(header[3]);
  if (!fileFixed) return size >= (headerIsPal ? kPalSize : kNtscSize);
  if (size < (fileIsPal ? kPalSize : kNtscSize)) return false;
  return fileIsPal || !headerIsPal || size < kPalSize;
}

}  // namespace kotessel::dvfile

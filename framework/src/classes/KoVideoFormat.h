// The host's video stream description (IKoVideoFormat).
#pragma once

#include "VideoFormatImpl.h"

namespace kofw {

class KoVideoFormat : public VideoFormatImpl<KoVideoFormat, IKoVideoFormat> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoVideoFormat)
  KOCOM_INTERFACE_ENTRY(IKoVideoFormat)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoVideoFormat)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);
};

}  // namespace kofw

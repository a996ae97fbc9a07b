// The demuxer's video stream description: IKoStreamVideoFormat, which has the operations of
// IKoVideoFormat at the same slots, and IKoVideoFormat itself.
#pragma once

#include "VideoFormatImpl.h"

namespace kofw {

class KoStreamVideoFormat : public VideoFormatImpl<KoStreamVideoFormat, IKoStreamVideoFormat> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(KoStreamVideoFormat)
  KOCOM_INTERFACE_ENTRY(IKoStreamVideoFormat)
  KOCOM_INTERFACE_ENTRY(IKoVideoFormat)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IKoStreamVideoFormat)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);
};

}  // namespace kofw

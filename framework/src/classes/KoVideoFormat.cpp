#include "KoVideoFormat.h"

#include "ClassRegistration.h"

namespace kofw {

HRESULT ReadVideoFormat(IKoVideoFormat* f, VideoFormatState* out) {
  VideoFormatState s;
  HRESULT hr = S_OK;
  auto keep = [&hr](HRESULT r) {
    if (FAILED(r) && SUCCEEDED(hr)) hr = r;
  };
  keep(f->GetBitsPerPixel(&s.bitsPerPixel));
  keep(f->GetFourCC(&s.fourCC));
  keep(f->GetBitRate(&s.bitRate));
  keep(f->GetFrameRate(&s.frameRate));
  keep(f->GetWidth(&s.width));
  keep(f->GetHeight(&s.height));
  keep(f->GetParam24(&s.param24));
  keep(f->GetAspectX(&s.aspectX));
  keep(f->GetAspectY(&s.aspectY));
  keep(f->GetParam31(&s.param31));
  if (SUCCEEDED(hr)) *out = s;
  return hr;
}

HRESULT KoVideoFormat::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoVideoFormat, OLESTR("KoVideoFormat"));
}

}  // namespace kofw

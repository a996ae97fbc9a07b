#include "KoAudioData.h"

#include "ClassRegistration.h"

namespace kofw {

HRESULT KoAudioData::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoAudioData, OLESTR("KoAudioData"));
}

HRESULT KoAudioData::CreateSibling(MediaSample** impl, kocom::ComPtr<IUnknown>* out) {
  KoAudioData* p = nullptr;
  HRESULT hr = CreateSample(&p, out);
  *impl = p;
  return hr;
}

}  // namespace kofw

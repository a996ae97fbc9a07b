#include "KoMediaData.h"

#include "ClassRegistration.h"

namespace kofw {

HRESULT KoMediaData::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoMediaData, OLESTR("KoMediaData"));
}

HRESULT KoMediaData::CreateSibling(MediaSample** impl, kocom::ComPtr<IUnknown>* out) {
  KoMediaData* p = nullptr;
  HRESULT hr = CreateSample(&p, out);
  *impl = p;
  return hr;
}

}  // namespace kofw

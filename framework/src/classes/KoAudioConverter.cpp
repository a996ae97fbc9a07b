#include "KoAudioConverter.h"

#include "ClassRegistration.h"

namespace kofw {

HRESULT KoAudioConverter::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoAudioConverter, OLESTR("KoAudioConverter"));
}

HRESULT KoAudioConverter::SetParam7(LONG value) {
  param7_ = value;
  return S_OK;
}

HRESULT KoAudioConverter::GetParam7(LONG* pValue) {
  if (!pValue) return E_POINTER;
  *pValue = param7_;
  return S_OK;
}

}  // namespace kofw

#include "KoTransformFilter.h"

#include "ClassRegistration.h"

namespace kofw {

HRESULT KoTransformFilter::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoTransformFilter, OLESTR("KoTransformFilter"));
}

HRESULT KoTransformFilter::GetName(BSTR* pName) {
  if (!pName) return E_POINTER;
  *pName = SysAllocString(OLESTR("DV frame transform"));
  return *pName ? S_OK : E_OUTOFMEMORY;
}

HRESULT KoTransformFilter::GetEnabled(VARIANT_BOOL* pEnabled) {
  if (!pEnabled) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pEnabled = enabled_;
  return S_OK;
}

HRESULT KoTransformFilter::SetEnabled(VARIANT_BOOL enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT KoTransformFilter::GetParam11(LONG* pValue) {
  if (!pValue) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pValue = param11_;
  return S_OK;
}

HRESULT KoTransformFilter::SetParam11(LONG value) {
  std::lock_guard lock(mutex_);
  param11_ = value;
  return S_OK;
}

}  // namespace kofw

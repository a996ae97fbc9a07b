// VARIANT lifetime: init, clear, deep copy.
#include <cstring>

#include "VariantPrivate.h"
#include "kocom/oleauto.h"

namespace kocom::detail {

// The element types this runtime stores by value in a VARIANT.
bool isValueType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
  }
}

// By reference any value type may be pointed at, and a VARIANT too.
bool isValidVariantType(VARTYPE vt) {
  if (vt & VT_ARRAY) return false;  // no SAFEARRAY support in this runtime
  if (vt & VT_BYREF) {
    VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_BYREF | VT_TYPEMASK)) return false;
    return base == VT_VARIANT || (isValueType(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return isValueType(vt);
}

}  // namespace kocom::detail

using kocom::detail::isValidVariantType;

STDAPI_(void) VariantInit(VARIANT* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

STDAPI VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!isValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  switch (pvarg->vt) {
    case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default: break;  // by-reference values belong to someone else
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

STDAPI VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // Built aside first, so a failed allocation leaves the destination as it was.
  VARIANT copy;
  std::memcpy(&copy, pvargSrc, sizeof copy);
  if (copy.vt == VT_BSTR && pvargSrc->bstrVal) {
    copy.bstrVal =
        SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal), SysStringByteLen(pvargSrc->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    if (copy.vt == VT_BSTR) SysFreeString(copy.bstrVal);
    return hr;
  }
  if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) copy.punkVal->AddRef();
  std::memcpy(pvargDest, &copy, sizeof copy);
  return S_OK;
}

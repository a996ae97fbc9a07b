// An IDispatch that reaches nothing, for objects used only through their virtual tables.
//
//   DispatchNothingImpl<Base>   Base is the object's dual interface (derived from IDispatch):
//     GetTypeInfoCount -> 0; GetTypeInfo -> DISP_E_BADINDEX (out nulled); GetIDsOfNames ->
//     DISP_E_UNKNOWNNAME (every id DISPID_UNKNOWN); Invoke -> DISP_E_MEMBERNOTFOUND;
//     E_POINTER for null out pointers. IUnknown stays pure (left to ComObject).
//
//   class KoVideoFormat : public ComObjectRootMulti,
//                         public kocom::atl::DispatchNothingImpl<IKoVideoFormat> { ... };
#pragma once

#include "kocom/oaidl.h"

namespace kocom::atl {

template <class Base = IDispatch>
class DispatchNothingImpl : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
    if (cNames && (!rgszNames || !rgDispId)) return E_POINTER;
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  DispatchNothingImpl() = default;
  ~DispatchNothingImpl() = default;
};

}  // namespace kocom::atl

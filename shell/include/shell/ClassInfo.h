// IProvideClassInfo2 of the server's classes: the coclass from the registered type library and
// the identifier of the class's source dispinterface.
#pragma once

#include "kocom/oaidl.h"

namespace kotessel::shell {

// The coclass `clsid` from the type library registered as the server's (version 1.0,
// locale 0); fails while the server is not registered. E_POINTER for null.
HRESULT RegisteredClassInfo(REFCLSID clsid, ITypeInfo** ppTI) noexcept;

// Kind 1 (default source dispinterface) gives `sourceIid`; any other kind E_INVALIDARG with
// a zeroed GUID. E_POINTER for null.
HRESULT SourceInterfaceGuid(DWORD kind, REFIID sourceIid, GUID* pGUID) noexcept;

template <const CLSID* Clsid, const IID* SourceIid>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
 public:
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) override { return RegisteredClassInfo(*Clsid, ppTI); }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* pGUID) override {
    return SourceInterfaceGuid(kind, *SourceIid, pGUID);
  }
};

}  // namespace kotessel::shell

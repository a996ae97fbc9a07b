#include "shell/ClassInfo.h"

#include "kocom/atl/CatchReturn.h"
#include "kocom/kocom.h"
#include "kocom/typeinfo.h"
#include "kotessel/KoTessel.h"

namespace kotessel::shell {

namespace {
// The library's own locale, under which registration records it: the platform finds a registered
// library under the locale asked for (or a more general one), so asking for locale 0 found nothing.
constexpr LCID kTypeLibLocale = 0x0409;
}  // namespace

HRESULT RegisteredClassInfo(REFCLSID clsid, ITypeInfo** ppTI) noexcept {
  if (!ppTI) return E_POINTER;
  *ppTI = nullptr;
  try {
    kocom::ComPtr<ITypeLib> lib;
    HRESULT hr = LoadRegTypeLib(LIBID_KoTessel, 1, 0, kTypeLibLocale, lib.put());
    if (FAILED(hr)) return hr;
    if (!lib) return E_FAIL;
    return lib->GetTypeInfoOfGuid(clsid, ppTI);
  }
  KOCOM_CATCH_RETURN(kocom::atl::kPlainErrors)
}

HRESULT SourceInterfaceGuid(DWORD kind, REFIID sourceIid, GUID* pGUID) noexcept {
  if (!pGUID) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *pGUID = GUID_NULL;
    return E_INVALIDARG;
  }
  *pGUID = sourceIid;
  return S_OK;
}

}  // namespace kotessel::shell

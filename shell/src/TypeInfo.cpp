#include "shell/TypeInfo.h"

#include "kocom/atl/CatchReturn.h"
#include "kocom/atl/ComModule.h"
#include "kocom/kocom.h"
#include "kocom/typeinfo.h"

namespace kotessel::shell {

HMODULE ThisModuleHandle() noexcept { return kocom::atl::ThisModule().GetModuleInstance(); }

HRESULT LoadModuleTypeInfo(HMODULE module, REFIID iid, ITypeInfo** ppTInfo) noexcept {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  try {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that filled the whole buffer was cut short.
    if (n == 0 || n >= MAX_PATH) return E_FAIL;
    path[n] = 0;
    kocom::ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(path, lib.put());
    if (FAILED(hr)) return hr;
    if (!lib) return E_FAIL;
    return lib->GetTypeInfoOfGuid(iid, ppTInfo);
  }
  KOCOM_CATCH_RETURN(kocom::atl::kPlainErrors)
}

HRESULT ModuleTypeInfoCount(HMODULE module, REFIID iid, UINT* pctinfo) noexcept {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  kocom::ComPtr<ITypeInfo> info;
  if (SUCCEEDED(LoadModuleTypeInfo(module, iid, info.put())) && info) *pctinfo = 1;
  return S_OK;
}

HRESULT ModuleTypeInfo(HMODULE module, UINT index, REFIID iid, ITypeInfo** ppTInfo) noexcept {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return LoadModuleTypeInfo(module, iid, ppTInfo);
}

}  // namespace kotessel::shell

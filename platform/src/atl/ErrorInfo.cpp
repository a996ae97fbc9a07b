/*
 * Builds an error object from a class, an interface and a description, and sets it as the calling
 * thread's current error.
 */
#include "kocom/atl/ErrorInfo.h"

#include "kocom/atl/ComPtr.h"
#include "kocom/combase.h"

namespace kocom::atl {

HRESULT SetErrorInfoFor(REFCLSID clsid, REFIID iid, LPCOLESTR description) noexcept {
  try {
    ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.put());
    if (FAILED(hr)) return hr;
    if (!create) return E_UNEXPECTED;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    // A class without a ProgID still gets an error object, just without a source.
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
      create->SetSource(progId);
      CoTaskMemFree(progId);
    }
    create->SetHelpFile(nullptr);
    create->SetHelpContext(0);
    create->SetDescription(const_cast<LPOLESTR>(description ? description : OLESTR("")));
    // The object is filled in through ICreateErrorInfo, but SetErrorInfo takes its IErrorInfo
    // side.
    ComPtr<IErrorInfo> info = create.try_query<IErrorInfo>();
    if (!info) return E_NOINTERFACE;
    return SetErrorInfo(0, info.get());
  } catch (...) {
    return E_UNEXPECTED;
  }
}

#ifndef _WIN32
// Does nothing outside Windows.
void CarryErrorInfoAcrossApartments() noexcept {}
#endif

}  // namespace kocom::atl

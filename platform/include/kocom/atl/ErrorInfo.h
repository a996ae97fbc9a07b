// Publishes the calling thread's COM error information for a failing method.
//
//   SetErrorInfoFor(clsid, iid, description)
//     CreateErrorInfo; interface id `iid`; source = the ProgID registered for `clsid`
//     (ProgIDFromCLSID; empty when the class is not registered); no help file or context;
//     description; installed with SetErrorInfo(0, ...), replacing what the thread held.
//     Returns S_OK, or the failure of CreateErrorInfo/SetErrorInfo (nothing is installed then).
//     A ReportError routine ignores the result and returns its own HRESULT:
//       kocom::atl::SetErrorInfoFor(CLSID_CTessel, IID_ITessel, OLESTR("File access error."));
//       return 0x80040303;
#pragma once

#include "kocom/types.h"

namespace kocom::atl {

KOCOM_API HRESULT SetErrorInfoFor(REFCLSID clsid, REFIID iid, LPCOLESTR description) noexcept;

// Has the error information a method sets reach a caller in another apartment, who calls it
// through the platform's proxies: on Windows a channel hook, installed once per process (the
// first time an object is marshaled, see KOCOM_INTERFACE_ENTRY_MARSHAL_NOTE), after which the
// module stays loaded, since the platform never removes a hook. Nothing to do in this runtime,
// which has one apartment.
KOCOM_API void CarryErrorInfoAcrossApartments() noexcept;

}  // namespace kocom::atl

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

}  // namespace kocom::atl

// What the COM runtime keeps per thread.
#pragma once

#include "kocom/atl/ComPtr.h"
#include "kocom/oaidl.h"

namespace kocom::detail {

struct ComThreadState {
  ULONG initCount = 0;  // CoInitializeEx calls not yet matched by CoUninitialize
  DWORD model = 0;      // concurrency model of the first successful CoInitializeEx
  ComPtr<IErrorInfo> errorInfo;
};

ComThreadState& threadState();

}  // namespace kocom::detail

// CoInitializeEx bookkeeping. Initialisation is counted per thread only: nothing in this
// runtime needs an apartment, and object creation works on threads that never initialised.
#include "ComThread.h"
#include "kocom/combase.h"

namespace kocom::detail {
namespace {
thread_local ComThreadState t_state;
}
ComThreadState& threadState() { return t_state; }
}  // namespace kocom::detail

using kocom::detail::threadState;

STDAPI CoInitializeEx(void* reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | 0x4 /*disable OLE1 DDE*/ | 0x8 /*speed over memory*/;
  if (coInit & ~kKnownFlags) return E_INVALIDARG;
  auto& st = threadState();
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (st.initCount > 0) {
    if (st.model != model) return RPC_E_CHANGED_MODE;
    ++st.initCount;
    return S_FALSE;
  }
  st.model = model;
  st.initCount = 1;
  return S_OK;
}

STDAPI CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

STDAPI_(void) CoUninitialize() {
  auto& st = threadState();
  if (st.initCount == 0) return;
  if (--st.initCount == 0) st.errorInfo = nullptr;  // the thread's error information goes with it
}

#include "FakeOuter.h"

#include <algorithm>

namespace kotest {

HRESULT STDMETHODCALLTYPE FakeOuter::QueryInterface(REFIID riid, void** ppv) {
  ++queries;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  if (inner == nullptr) return E_NOINTERFACE;
  if (!forwarded.empty() && std::find(forwarded.begin(), forwarded.end(), riid) == forwarded.end())
    return E_NOINTERFACE;
  return inner->QueryInterface(riid, ppv);
}

}  // namespace kotest

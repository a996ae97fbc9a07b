#include "FakeSink.h"

#include <algorithm>

namespace kotest {

bool FakeSink::Answers(REFIID riid) const {
  return std::find(answers_.begin(), answers_.end(), riid) != answers_.end();
}

HRESULT STDMETHODCALLTYPE FakeSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IPropertyNotifySink && Answers(riid))
    *ppv = static_cast<IPropertyNotifySink*>(this);
  else if (riid == IID_IUnknown || riid == IID_IDispatch || Answers(riid))
    *ppv = static_cast<IDispatch*>(this);
  if (*ppv == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeSink::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  ++calls;
  return S_OK;
}

}  // namespace kotest

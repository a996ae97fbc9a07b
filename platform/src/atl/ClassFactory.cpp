/*
 * Makes COM objects through a stored creator function, and builds such factories in
 * CreateClassObject, which hands out whichever interface the caller asked for.
 */
#include "kocom/atl/ClassFactory.h"

namespace kocom::atl {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!create_) return E_UNEXPECTED;
  return create_(outer, riid, ppv);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock)
    module_.Lock();
  else
    module_.Unlock();
  return S_OK;
}

HRESULT ClassFactory::CreateClassObject(ComModule& module, CreatorFn create, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComObjectNoLock<ClassFactory>* cf = nullptr;
  HRESULT hr = ComObjectNoLock<ClassFactory>::Create(&cf, module, create);
  if (FAILED(hr)) return hr;
  hr = cf->QueryInterface(riid, ppv);
  // Drops the reference from Create. After a successful query the caller's reference remains;
  // after a failed one the factory goes away here.
  cf->Release();
  return hr;
}

}  // namespace kocom::atl

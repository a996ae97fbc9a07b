// The standard class object of every class in an object map.
//
//   ClassFactory   IClassFactory: CreateInstance runs the class's creator (ComCreator<T>), so
//                  aggregation rules are the creator's; LockServer(TRUE/FALSE) raises/lowers the
//                  module lock count. Interlocked count; holds no module lock itself (the module
//                  keeps it in its map entry until the module ends).
//   ClassFactory::CreateClassObject   the ClassObjectFn of KOCOM_OBJECT_ENTRY.
#pragma once

#include "kocom/atl/ComModule.h"
#include "kocom/atl/ComObject.h"

namespace kocom::atl {

class KOCOM_API ClassFactory : public ComObjectRootMulti, public IClassFactory {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(ClassFactory)
  KOCOM_INTERFACE_ENTRY(IClassFactory)
  KOCOM_END_INTERFACE_MAP()

  ClassFactory(ComModule& module, CreatorFn create) noexcept : module_(module), create_(create) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  static HRESULT CreateClassObject(ComModule& module, CreatorFn create, REFIID riid, void** ppv);

 private:
  ComModule& module_;
  CreatorFn create_;
};

}  // namespace kocom::atl

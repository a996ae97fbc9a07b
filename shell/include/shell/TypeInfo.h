// Type information of a class's default interface, read from the type library carried inside
// the server file itself (by its path, never through the registry), and class information
// from the registered type library.
#pragma once

#include "kocom/oaidl.h"

namespace kotessel::shell {

// Type information of `iid` from the type library resource of `module`'s file. E_FAIL when
// the file's path cannot be obtained or does not fit in MAX_PATH characters; E_POINTER for a
// null out pointer; otherwise what loading the library and finding the type gave.
HRESULT LoadModuleTypeInfo(HMODULE module, REFIID iid, ITypeInfo** ppTInfo) noexcept;

// IDispatch::GetTypeInfoCount: 1 when the type information of `iid` loads from `module`,
// else 0; E_POINTER for null.
HRESULT ModuleTypeInfoCount(HMODULE module, REFIID iid, UINT* pctinfo) noexcept;

// IDispatch::GetTypeInfo: DISP_E_BADINDEX for an index other than 0, E_POINTER for null.
HRESULT ModuleTypeInfo(HMODULE module, UINT index, REFIID iid, ITypeInfo** ppTInfo) noexcept;

// The module this code is linked into (the server file, or a test executable).
HMODULE ThisModuleHandle() noexcept;

// The two type-information slots of IDispatch for an interface `Base` whose description is
// `*Iid`, read from the module this code is linked into. The class adds GetIDsOfNames and
// Invoke itself.
template <class Base, const IID* Iid>
class TypeInfoDispatchImpl : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    return ModuleTypeInfoCount(ThisModuleHandle(), *Iid, pctinfo);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
    return ModuleTypeInfo(ThisModuleHandle(), index, *Iid, ppTInfo);
  }
};

}  // namespace kotessel::shell

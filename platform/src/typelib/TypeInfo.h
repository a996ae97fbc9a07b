// ITypeInfo over one type of a loaded library.
#pragma once

#include <atomic>

#include "TypeLib.h"

namespace kocom::typelib {

// Presents one entry of a library's type table as an ITypeInfo. It holds just a counted pointer to
// the TypeLib and an index, so the type's data is looked up through lib() and type() and not
// copied into the object. That works because the Library does not change once it is read. The held
// reference lets a caller release the library and go on using the type info.
class TypeInfo final : public ITypeInfo {
 public:
  // Keeps `lib` alive; `index` is in range.
  TypeInfo(TypeLib* lib, UINT index) : lib_(lib), index_(index) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // The block handed out goes back through ReleaseTypeAttr; Register in TypeLibRegistration.cpp
  // copies the fields it needs and then releases it at once.
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  HRESULT STDMETHODCALLTYPE Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                                        WORD* pwOrdinal) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override;

 private:
  const Library& lib() const { return lib_->data(); }
  // Indexes without a bounds check, so it relies on the constructor's precondition.
  // TypeLib::GetTypeInfo tests the index first, while GetTypeInfoOfGuid and FindName take it from
  // a loop over the same vector.
  const Type& type() const { return lib().types[index_]; }
  // The function with this id (a property's getter), here or in the interfaces this one derives from.
  const Func* FindFunc(MEMBERID memid) const;
  const Func* FindFuncByName(std::u16string_view name) const;
  template <class Match>
  const Func* FindFuncWhere(Match match) const;

  // Starts at one: the creator already owns a reference and adds none for itself.
  std::atomic<ULONG> refs_{1};
  ComPtr<TypeLib> lib_;
  UINT index_;
};

}  // namespace kocom::typelib

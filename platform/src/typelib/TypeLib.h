// The ITypeLib object over a loaded library, and the type infos handed out from it.
#pragma once

#include <atomic>
#include <memory>

#include "TypeLibModel.h"
#include "kocom/atl/ComPtr.h"

namespace kocom::typelib {

class TypeLib final : public ITypeLib {
 public:
  explicit TypeLib(std::shared_ptr<const Library> lib) : lib_(std::move(lib)) {}

  static ComPtr<ITypeLib> Make(std::shared_ptr<const Library> lib);
  // The library of the interfaces every library may name (IUnknown, IDispatch).
  static const std::shared_ptr<const Library>& Builtin();

  const Library& data() const { return *lib_; }
  // A type info of type `index` (in range) keeping this library alive.
  HRESULT MakeTypeInfo(UINT index, ITypeInfo** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                             BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                                     USHORT* pcFound) override;
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<const Library> lib_;
};

// Helpers shared with the type infos.
BSTR AllocOptional(const std::optional<std::u16string>& s);
BSTR Alloc(const std::u16string& s);

}  // namespace kocom::typelib

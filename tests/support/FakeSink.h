// An event sink for connection-point tests: it lives on the test's stack, counts its references
// without ever deleting itself and counts every call made on it. It answers IUnknown and
// IDispatch, and each IID it is told to (IPropertyNotifySink or a source dispinterface).
#pragma once

#include <initializer_list>
#include <vector>

#include "kocom/kocom.h"
#include "kocom/ocidl.h"

namespace kotest {

class FakeSink : public IPropertyNotifySink, public IDispatch {
 public:
  explicit FakeSink(std::initializer_list<IID> answers = {}) : answers_(answers) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OnChanged(DISPID) override { return Called(); }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override { return Called(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Called(); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  ULONG refs = 1;  // the test's own reference
  int calls = 0;   // calls of any method but IUnknown's

 private:
  HRESULT Called() {
    ++calls;
    return E_NOTIMPL;
  }
  bool Answers(REFIID riid) const;

  std::vector<IID> answers_;
};

}  // namespace kotest

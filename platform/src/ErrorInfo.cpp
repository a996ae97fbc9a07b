// Error information objects and the per-thread error information slot.
#include <atomic>
#include <mutex>

#include "ComThread.h"
#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/combase.h"

namespace {

// Shared between threads once installed, so the count is interlocked and the fields locked.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // Both base interfaces derive from IUnknown, so a plain cast to it would be ambiguous.
  // IID_IUnknown is answered through the IErrorInfo base whichever interface is asked, which gives
  // the object one identity pointer for callers to compare.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo)
      *ppv = static_cast<IErrorInfo*>(this);
    else if (riid == IID_ICreateErrorInfo)
      *ppv = static_cast<ICreateErrorInfo*>(this);
    else
      return E_NOINTERFACE;
    // Reached only on a match: E_NOINTERFACE leaves the count alone and the output null.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result of the decrement is kept in a local because refs_ may not be read afterwards: the
    // object may already be deleted, here or by another thread.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return get(source_, out); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return get(description_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return get(helpFile_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* out) override {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *out = helpContext_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    std::lock_guard<std::mutex> g(lock_);
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR s) override { return set(source_, s); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR s) override { return set(description_, s); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR s) override { return set(helpFile_, s); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD c) override {
    std::lock_guard<std::mutex> g(lock_);
    helpContext_ = c;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  // Hands out a copy that the caller owns. A field that was never set, or was cleared, gives S_OK
  // with a null string. The lock is held while copying so that a concurrent set() cannot replace
  // the string halfway.
  HRESULT get(const kocom::BStr& field, BSTR* out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *out = nullptr;
    if (!field.get()) return S_OK;
    kocom::BStr copy(field);
    // The field was not null, so a null copy can only mean that the allocation failed.
    if (!copy.get()) return E_OUTOFMEMORY;
    *out = copy.detach();
    return S_OK;
  }
  // The new string is built before the lock is taken, so running out of memory leaves the old
  // value in place. A null s clears the field.
  HRESULT set(kocom::BStr& field, LPCOLESTR s) {
    kocom::BStr fresh;
    if (s) {
      fresh = kocom::BStr(s);
      if (!fresh.get()) return E_OUTOFMEMORY;
    }
    std::lock_guard<std::mutex> g(lock_);
    field = std::move(fresh);
    return S_OK;
  }

  // Starts at 1 for the creator: CreateErrorInfo hands out this reference without a further
  // AddRef.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  GUID guid_ = GUID_NULL;
  kocom::BStr source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

}  // namespace

STDAPI CreateErrorInfo(ICreateErrorInfo** ppErrorInfo) {
  if (!ppErrorInfo) return E_POINTER;
  *ppErrorInfo = nullptr;
  try {
    *ppErrorInfo = static_cast<ICreateErrorInfo*>(new ErrorInfo);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDAPI SetErrorInfo(ULONG reserved, IErrorInfo* errorInfo) {
  if (reserved != 0) return E_INVALIDARG;
  // Released after the slot changed: a Release that reports again must see the new state.
  kocom::ComPtr<IErrorInfo> old = std::move(kocom::detail::threadState().errorInfo);
  kocom::detail::threadState().errorInfo = kocom::ComPtr<IErrorInfo>(errorInfo);
  return S_OK;
}

// Reading empties the slot: detach passes the slot's reference to the caller, so a second call
// without a SetErrorInfo in between returns S_FALSE.
STDAPI GetErrorInfo(ULONG reserved, IErrorInfo** ppErrorInfo) {
  if (!ppErrorInfo) return E_POINTER;
  *ppErrorInfo = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  auto& slot = kocom::detail::threadState().errorInfo;
  if (!slot) return S_FALSE;
  *ppErrorInfo = slot.detach();
  return S_OK;
}

/*
 * Hook callbacks move an error object between threads as a flat byte record. On the server side,
 * ServerNotify clears the thread's error, the call runs, ServerGetSize takes what it left and
 * encodes it into a thread-local buffer, and ServerFillBuffer copies that buffer into the reply
 * and empties it. On the client side, ClientNotify decodes the bytes into a new error object and
 * sets it on the calling thread. CarryErrorInfoAcrossApartments registers the hook once per
 * process and must run before calls can benefit from it.
 */
#include "kocom/ErrorInfoChannelHook.h"

#include <cstring>
#include <string>

#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/atl/ErrorInfo.h"

namespace kocom::win {
namespace {

// The record made by ServerGetSize, written out by ServerFillBuffer: both run on the thread
// that ran the call, one after the other.
thread_local std::vector<BYTE> t_pending;

void PutWord(std::vector<BYTE>& out, DWORD v) {
  // The word goes out in the machine's own byte order, and Reader copies it back the same way, so
  // both ends must share that order.
  const BYTE* p = reinterpret_cast<const BYTE*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

void PutText(std::vector<BYTE>& out, const BStr& text) {
  // A null BSTR is written as count 0, the same as an empty one, so the two can't be told apart
  // after the trip.
  const DWORD n = text.get() ? static_cast<DWORD>(SysStringLen(text.get())) : 0;
  PutWord(out, n);
  const BYTE* p = reinterpret_cast<const BYTE*>(text.get());
  if (n) out.insert(out.end(), p, p + n * sizeof(OLECHAR));
}

// Reads forward through a record; every read fails once the record is short.
class Reader {
 public:
  Reader(const BYTE* data, ULONG size) : p_(data), left_(size) {}
  bool Bytes(void* out, ULONG n) {
    if (n > left_) return false;
    std::memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  bool Text(std::wstring& out) {
    DWORD n = 0;
    // The count is checked against the bytes left before resize, so a bad count can't cause a huge
    // allocation or overflow the multiplication below. With 10 bytes left, a count of 5 passes and
    // 6 is refused.
    if (!Bytes(&n, sizeof n) || n > left_ / sizeof(wchar_t)) return false;
    out.resize(n);
    return Bytes(out.data(), n * sizeof(wchar_t));
  }

 private:
  const BYTE* p_;
  ULONG left_;
};

}  // namespace

// {4DD541AA-E117-4BF2-BBA0-6689B6919916}
const GUID ErrorInfoChannelHook::kExtent = {
    0x4dd541aa, 0xe117, 0x4bf2, {0xbb, 0xa0, 0x66, 0x89, 0xb6, 0x91, 0x99, 0x16}};

std::vector<BYTE> EncodeErrorRecord(IErrorInfo* info) {
  std::vector<BYTE> out;
  GUID iid{};
  DWORD context = 0;
  BStr source, description, helpFile;
  info->GetGUID(&iid);
  info->GetHelpContext(&context);
  info->GetSource(source.put());
  info->GetDescription(description.put());
  info->GetHelpFile(helpFile.put());
  const BYTE* g = reinterpret_cast<const BYTE*>(&iid);
  // This order is the record format: DecodeErrorRecord reads the fields in the same sequence, so a
  // change here needs one there. With three empty texts the record is 16 + 4 + 3 * 4 = 32 bytes.
  out.insert(out.end(), g, g + sizeof iid);
  PutWord(out, context);
  PutText(out, source);
  PutText(out, description);
  PutText(out, helpFile);
  return out;
}

IErrorInfo* DecodeErrorRecord(const BYTE* data, ULONG size) {
  Reader r(data, size);
  GUID iid{};
  DWORD context = 0;
  std::wstring source, description, helpFile;
  // The reads run left to right and stop at the first failure, so no error object is created from
  // a partial record. Bytes left over after the help file are ignored.
  if (!r.Bytes(&iid, sizeof iid) || !r.Bytes(&context, sizeof context) || !r.Text(source) || !r.Text(description) ||
      !r.Text(helpFile))
    return nullptr;
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put())) || !create) return nullptr;
  create->SetGUID(iid);
  create->SetHelpContext(context);
  create->SetSource(source.data());
  create->SetDescription(description.data());
  // An empty help file is passed as null, while an empty source or description stays an empty
  // string.
  create->SetHelpFile(helpFile.empty() ? nullptr : helpFile.data());
  IErrorInfo* info = nullptr;
  // On success the caller owns the reference returned here; on failure info stays null.
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  return info;
}

HRESULT STDMETHODCALLTYPE ErrorInfoChannelHook::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The pointer is handed out without AddRef, which has nothing to count: the hook is a static
  // object with fixed reference counts.
  if (riid != IID_IUnknown && riid != IID_IChannelHook) return E_NOINTERFACE;
  *ppv = static_cast<IChannelHook*>(this);
  return S_OK;
}

void STDMETHODCALLTYPE ErrorInfoChannelHook::ClientNotify(REFGUID extent, REFIID, ULONG size, void* data, DWORD,
                                                          HRESULT) {
  if (extent != kExtent || !data || !size) return;
  // Decoding returns an owned reference, held here until the function ends; SetErrorInfo takes its
  // own. A malformed record leaves the thread's error information as it was.
  ComPtr<IErrorInfo> info;
  *info.put() = DecodeErrorRecord(static_cast<const BYTE*>(data), size);
  if (info) SetErrorInfo(0, info.get());
}

void STDMETHODCALLTYPE ErrorInfoChannelHook::ServerNotify(REFGUID extent, REFIID, ULONG, void*, DWORD) {
  if (extent == kExtent) SetErrorInfo(0, nullptr);
}

void STDMETHODCALLTYPE ErrorInfoChannelHook::ServerGetSize(REFGUID extent, REFIID, HRESULT, ULONG* size) {
  *size = 0;
  // Cleared before any early return, so a record left by an earlier call can't go out with this
  // reply.
  t_pending.clear();
  if (extent != kExtent) return;
  try {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo also removes the object from the thread, and returns S_FALSE when there was
    // none. The size then stays 0 and no record is sent.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return;
    // Encoding can throw when memory runs out. The exception must not cross the COM callback, so
    // the error details are dropped and the size remains 0.
    t_pending = EncodeErrorRecord(info.get());
    *size = static_cast<ULONG>(t_pending.size());
  } catch (...) {
    t_pending.clear();
  }
}

void STDMETHODCALLTYPE ErrorInfoChannelHook::ServerFillBuffer(REFGUID extent, REFIID, ULONG* size, void* data,
                                                              HRESULT) {
  // A buffer smaller than the record gets nothing at all, since a truncated record would not
  // decode.
  if (extent != kExtent || !data || t_pending.size() > *size) {
    *size = 0;
  } else {
    std::memcpy(data, t_pending.data(), t_pending.size());
    *size = static_cast<ULONG>(t_pending.size());
  }
  t_pending.clear();
}

}  // namespace kocom::win

namespace kocom::atl {

void CarryErrorInfoAcrossApartments() noexcept {
  static LONG installed = 0;
  // The exchange lets one caller through, even when several threads arrive together. The flag is
  // set before registration and stays set, so a failed registration is not tried again.
  if (InterlockedCompareExchange(&installed, 1, 0) != 0) return;
  static win::ErrorInfoChannelHook hook;
  if (FAILED(CoRegisterChannelHook(win::ErrorInfoChannelHook::kExtent, &hook))) return;
  // The platform never lets a hook go, so the module holding its code stays loaded.
  HMODULE self = nullptr;
  // With the from-address flag the second argument is an address inside the module, not a name;
  // the pin flag keeps that module loaded until the process ends.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&CarryErrorInfoAcrossApartments), &self);
}

}  // namespace kocom::atl

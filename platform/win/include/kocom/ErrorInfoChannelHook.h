// A channel hook that carries a call's error information from the apartment that ran the call
// back to the calling thread, as the platform's proxies do on Windows: Wine's channel passes the
// HRESULT alone. The record is the error object's values (interface id, help context, source,
// description, help file), not the object, so nothing of the server's outlives the reply.
#pragma once

#include <vector>

#include "kocom/types.h"

namespace kocom::win {

class ErrorInfoChannelHook final : public IChannelHook {
 public:
  // The extension's identifier in the ORPC reply.
  static const GUID kExtent;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  // Lives as long as the process: the platform keeps every hook until it ends.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  void STDMETHODCALLTYPE ClientGetSize(REFGUID, REFIID, ULONG* size) override { *size = 0; }
  void STDMETHODCALLTYPE ClientFillBuffer(REFGUID, REFIID, ULONG* size, void*) override { *size = 0; }
  // Installs the carried record as the calling thread's error information.
  void STDMETHODCALLTYPE ClientNotify(REFGUID extent, REFIID, ULONG size, void* data, DWORD, HRESULT) override;
  // A call starts without the error information of an earlier one.
  void STDMETHODCALLTYPE ServerNotify(REFGUID, REFIID, ULONG, void*, DWORD) override;
  // Takes the thread's error information, if the call set any, into the record to send.
  void STDMETHODCALLTYPE ServerGetSize(REFGUID extent, REFIID, HRESULT, ULONG* size) override;
  void STDMETHODCALLTYPE ServerFillBuffer(REFGUID extent, REFIID, ULONG* size, void* data, HRESULT) override;
};

// The record's layout: GUID, help context (32 bits), then source, description and help file,
// each a 32-bit count of UTF-16 units and the units, no terminator.
std::vector<BYTE> EncodeErrorRecord(IErrorInfo* info);
// The error object a record describes; null when the record is malformed.
IErrorInfo* DecodeErrorRecord(const BYTE* data, ULONG size);

}  // namespace kocom::win

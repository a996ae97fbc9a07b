// The COM runtime: initialisation, object creation through the registry, GUID strings, task
// memory and per-thread error information.
#pragma once

#include "kocom/oaidl.h"

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

enum COINIT : DWORD { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

STDAPI CoInitializeEx(void* reserved, DWORD coInit);
STDAPI CoInitialize(void* reserved);
STDAPI_(void) CoUninitialize();

// Finds HKCR\CLSID\{clsid}\InprocServer32, loads that module once (DllMain on attach) and asks
// its DllGetClassObject. REGDB_E_CLASSNOTREG when the class is not registered.
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD clsContext, void* serverInfo, REFIID riid, void** ppv);
STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);
// Unloads every module whose DllCanUnloadNow answers S_OK.
STDAPI_(void) CoFreeUnusedLibraries();

STDAPI CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The ProgID string is allocated with CoTaskMemAlloc; the caller frees it.
STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns characters written including
// the terminator (39), or 0 when the buffer is too small.
STDAPI_(int) StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
STDAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* str);
STDAPI StringFromIID(REFIID iid, LPOLESTR* str);
// CO_E_CLASSSTRING for a malformed string.
STDAPI CLSIDFromString(LPCOLESTR str, CLSID* clsid);
STDAPI IIDFromString(LPCOLESTR str, IID* iid);

STDAPI_(void*) CoTaskMemAlloc(SIZE_T cb);
STDAPI_(void*) CoTaskMemRealloc(void* pv, SIZE_T cb);
STDAPI_(void) CoTaskMemFree(void* pv);

STDAPI CreateErrorInfo(ICreateErrorInfo** ppErrorInfo);
// Replaces the calling thread's error information (null clears it).
STDAPI SetErrorInfo(ULONG reserved, IErrorInfo* errorInfo);
// Hands over and clears the calling thread's error information; S_FALSE when there is none.
STDAPI GetErrorInfo(ULONG reserved, IErrorInfo** ppErrorInfo);

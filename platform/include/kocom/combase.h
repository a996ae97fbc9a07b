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

// Counted per thread: S_OK for the first call, S_FALSE after, RPC_E_CHANGED_MODE for another
// model. The last CoUninitialize drops the thread's error information. There are no
// apartments here, and nothing requires initialisation: CoCreateInstance and the rest also
// work on a thread that never called CoInitializeEx, so hosts, tests and objects made on any
// thread behave alike.
STDAPI CoInitializeEx(void* reserved, DWORD coInit);
STDAPI CoInitialize(void* reserved);
STDAPI_(void) CoUninitialize();

// Finds HKCR\CLSID\{clsid}\InprocServer32, loads that module once (DllMain on attach) and asks
// its DllGetClassObject. Only in-process servers exist. REGDB_E_CLASSNOTREG when the class or
// its InprocServer32 is not registered, REGDB_E_READREGDB when the store cannot be read,
// CO_E_DLLNOTFOUND when the module file is missing, CO_E_ERRORINDLL when it cannot be loaded
// or lacks DllGetClassObject. COM keeps one reference on every module it loaded.
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD clsContext, void* serverInfo, REFIID riid, void** ppv);
STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);
// Unloads the modules COM loaded that are done with: a module goes once its DllCanUnloadNow has
// answered S_OK on two calls at least unloadDelay milliseconds apart, with no creation from it
// begun in between, and never while a call into its DllGetClassObject or class factory made
// through COM is under way. The delay covers the last instructions of a Release that has already
// counted its object out. unloadDelay 0 asks twice at once; INFINITE takes the default delay.
// reserved must be 0.
#define KOCOM_DEFAULT_UNLOAD_DELAY_MS 600000u  // ten minutes
STDAPI_(void) CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);
// CoFreeUnusedLibrariesEx with the default delay.
STDAPI_(void) CoFreeUnusedLibraries();

// HKCR\<ProgID>\CLSID (or the CLSID of HKCR\<ProgID>\CurVer); CO_E_CLASSSTRING when unknown.
STDAPI CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// HKCR\CLSID\{clsid}\ProgID, allocated with CoTaskMemAlloc (the caller frees it);
// REGDB_E_CLASSNOTREG when absent.
STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns characters written including
// the terminator (39), or 0 when the buffer is too small.
STDAPI_(int) StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
STDAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* str);
STDAPI StringFromIID(REFIID iid, LPOLESTR* str);
// CO_E_CLASSSTRING for a malformed string. CLSIDFromString takes a string without a leading
// brace for a ProgID. A null or empty string gives GUID_NULL.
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

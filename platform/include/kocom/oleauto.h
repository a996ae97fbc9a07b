// OLE Automation: BSTR, VARIANT helpers and type library loading and registration.
#pragma once

#include "kocom/oaidl.h"

// A BSTR is preceded by a 4-byte byte count and NUL-terminated.
STDAPI_(BSTR) SysAllocString(const OLECHAR* psz);
STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui);
STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len);
STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
STDAPI_(UINT) SysStringLen(BSTR bstr);
STDAPI_(UINT) SysStringByteLen(BSTR bstr);
STDAPI_(void) SysFreeString(BSTR bstr);

STDAPI_(void) VariantInit(VARIANT* pvarg);
STDAPI VariantClear(VARIANT* pvarg);
STDAPI VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);
// DISP_E_TYPEMISMATCH where no conversion exists, DISP_E_OVERFLOW when the value does not fit.
STDAPI VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt);

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

// Reads the type library resource (type "TYPELIB", id 1) carried inside a module file.
STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// Basic Win32/COM types, result codes and GUIDs as the platform defines them.
// The binary layout is the platform's: 32-bit LONG/ULONG/DWORD/HRESULT, 16-bit SHORT and
// VARIANT_BOOL, 16-byte GUID, 24-byte VARIANT, UTF-16 wide characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// Gives C++ code the fixed-width types, status codes and GUID helpers of the Win32 and COM binary
// interface. Status travels in two forms: Win32 error codes, which are zero or positive, and
// HRESULTs, whose sign bit means failure; HRESULT_FROM_WIN32 turns the first into the second.
// GUIDs compare by value, and uuidof with IID_PPV_ARGS derives an interface's identifier from its
// C++ type, so the id and the pointer handed to a query cannot disagree. The export macros give
// functions C linkage and default visibility.
#define KOCOM_API __attribute__((visibility("default")))
#define KOCOM_HIDDEN __attribute__((visibility("hidden")))
#define KOCOM_EXTERN_C extern "C"
#define WINAPI
#define STDMETHODCALLTYPE
// C linkage keeps the plain, unmangled name in the symbol table, which is what a lookup by string
// such as GetProcAddress(module, "DllGetClassObject") depends on.
#define STDAPI KOCOM_EXTERN_C KOCOM_API HRESULT
#define STDAPI_(type) KOCOM_EXTERN_C KOCOM_API type

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using LSTATUS = LONG;
using REGSAM = DWORD;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using VARIANT_BOOL = int16_t;
using VARTYPE = uint16_t;
using PLONG = LONG*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPVOID = void*;
using LPCVOID = const void*;

using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
// Wide literals and strings spelled the same way on every platform, whatever OLECHAR is.
#define OLESTR(str) u##str
namespace kocom {
using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;
}  // namespace kocom

using HANDLE = void*;
// Declared but not defined here, so HMODULE is a distinct pointer type and the compiler refuses an
// HRSRC in its place. HANDLE and HGLOBAL are plain void* and get no such check.
struct KoModule;
using HMODULE = KoModule*;
using HINSTANCE = HMODULE;
struct KoResource;
using HRSRC = KoResource*;
using HGLOBAL = void*;
using FARPROC = void (*)();

#define TRUE 1
#define FALSE 0
// True is -1, all 16 bits set, not 1. Comparing a VARIANT_BOOL with TRUE therefore fails for a
// true value; compare with VARIANT_FALSE instead.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
// By Win32 convention this count includes the terminating NUL, leaving 259 characters for the
// path.
#define MAX_PATH 260

// ---- GUIDs ----------------------------------------------------------------------------------
struct GUID {
  // The members take 4 + 2 + 2 + 8 = 16 bytes with no padding, so comparing whole structs as
  // bytes, as GuidLess in ComCreate.cpp does with memcmp, looks at identifier data alone.
  // Reordering or widening a member breaks the binary layout.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

// Comparing member by member, where memcmp would not do, keeps this usable in constant
// expressions.
constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// IID and CLSID are aliases of GUID, so these three are interchangeable to the compiler, and
// passing a CLSID where an IID belongs is not diagnosed.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// Every interface struct carries its identifier as `static constexpr IID iid`; this is the
// platform's __uuidof for templates such as ComPtr.
template <class T>
constexpr const IID& uuidof() {
  // The reference is to a static member, so it stays valid for the whole program. A derived
  // interface that omits its own iid still compiles but inherits its base's, and queries would
  // then ask for the base interface.
  return T::iid;
}
#define __uuidof(T) (uuidof<T>())
// Expands to two arguments, the id and the out pointer. For an IFoo** argument, decltype(*(pp)) is
// IFoo*&; stripping the reference and then the pointer leaves IFoo, whose iid is used. decltype
// does not evaluate pp, so it is evaluated once.
#define IID_PPV_ARGS(pp) \
  uuidof<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)

// ---- HRESULTs -------------------------------------------------------------------------------
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Looks at the sign alone: S_FALSE is 1 and counts as success, so code that needs exactly S_OK
// must compare with it.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// The parts are shifted as unsigned values, which keeps severity 1 from overflowing a signed int.
// MAKE_HRESULT(1, 4, 0x200) gives 0x80040200. A code wider than 16 bits would spill into the
// facility.
#define MAKE_HRESULT(sev, fac, code) ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
// Shifting a negative HRESULT copies its sign bit downward; the mask drops those copies and the
// severity bit. 0x80070005 shifts to 0xFFFF8007 and masks to 7, FACILITY_WIN32.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define SEVERITY_ERROR 1
// Error 5 becomes 0x80070005, which is E_ACCESSDENIED.
inline constexpr HRESULT HRESULT_FROM_WIN32(uint32_t x) {
  // Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and passes
  // unchanged, so converting twice does no harm. Otherwise just the low 16 bits survive.
  return (HRESULT)x <= 0 ? (HRESULT)x : (HRESULT)((x & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// The ## operator pastes the suffix onto the unexpanded argument, so x must be a literal and not
// the name of another macro.
#define KOCOM_HR(x) ((HRESULT)(x##u))
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL KOCOM_HR(0x80004001)
#define E_NOINTERFACE KOCOM_HR(0x80004002)
#define E_POINTER KOCOM_HR(0x80004003)
#define E_ABORT KOCOM_HR(0x80004004)
#define E_FAIL KOCOM_HR(0x80004005)
#define E_UNEXPECTED KOCOM_HR(0x8000FFFF)
#define E_ACCESSDENIED KOCOM_HR(0x80070005)
#define E_HANDLE KOCOM_HR(0x80070006)
// The low half is 14, so this matches HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY) but not the conversion
// of ERROR_NOT_ENOUGH_MEMORY, which is 8.
#define E_OUTOFMEMORY KOCOM_HR(0x8007000E)
#define E_INVALIDARG KOCOM_HR(0x80070057)
#define CLASS_E_NOAGGREGATION KOCOM_HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE KOCOM_HR(0x80040111)
#define REGDB_E_READREGDB KOCOM_HR(0x80040150)
#define REGDB_E_WRITEREGDB KOCOM_HR(0x80040151)
#define REGDB_E_KEYMISSING KOCOM_HR(0x80040152)
#define REGDB_E_INVALIDVALUE KOCOM_HR(0x80040153)
#define REGDB_E_CLASSNOTREG KOCOM_HR(0x80040154)
#define REGDB_E_IIDNOTREG KOCOM_HR(0x80040155)
#define RPC_E_CHANGED_MODE KOCOM_HR(0x80010106)
#define CO_E_NOTINITIALIZED KOCOM_HR(0x800401F0)
#define CO_E_CLASSSTRING KOCOM_HR(0x800401F3)
#define CO_E_APPNOTFOUND KOCOM_HR(0x800401F5)
#define CO_E_DLLNOTFOUND KOCOM_HR(0x800401F8)
#define CO_E_ERRORINDLL KOCOM_HR(0x800401F9)
#define CONNECT_E_NOCONNECTION KOCOM_HR(0x80040200)
#define CONNECT_E_ADVISELIMIT KOCOM_HR(0x80040201)
#define CONNECT_E_CANNOTCONNECT KOCOM_HR(0x80040202)
#define CONNECT_E_OVERRIDDEN KOCOM_HR(0x80040203)
// Same value as CONNECT_E_NOCONNECTION, as the next one equals CONNECT_E_ADVISELIMIT. FACILITY_ITF
// codes get their meaning from the interface or function that returned them, so a bare value
// cannot be named reliably.
#define SELFREG_E_TYPELIB KOCOM_HR(0x80040200)
#define SELFREG_E_CLASS KOCOM_HR(0x80040201)
#define DISP_E_UNKNOWNINTERFACE KOCOM_HR(0x80020001)
#define DISP_E_MEMBERNOTFOUND KOCOM_HR(0x80020003)
#define DISP_E_PARAMNOTFOUND KOCOM_HR(0x80020004)
#define DISP_E_TYPEMISMATCH KOCOM_HR(0x80020005)
#define DISP_E_UNKNOWNNAME KOCOM_HR(0x80020006)
#define DISP_E_NONAMEDARGS KOCOM_HR(0x80020007)
#define DISP_E_BADVARTYPE KOCOM_HR(0x80020008)
#define DISP_E_EXCEPTION KOCOM_HR(0x80020009)
#define DISP_E_OVERFLOW KOCOM_HR(0x8002000A)
#define DISP_E_BADINDEX KOCOM_HR(0x8002000B)
#define DISP_E_UNKNOWNLCID KOCOM_HR(0x8002000C)
#define DISP_E_BADPARAMCOUNT KOCOM_HR(0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL KOCOM_HR(0x8002000F)
#define TYPE_E_INVDATAREAD KOCOM_HR(0x80028018)
#define TYPE_E_UNSUPFORMAT KOCOM_HR(0x80028019)
#define TYPE_E_REGISTRYACCESS KOCOM_HR(0x8002801C)
#define TYPE_E_LIBNOTREGISTERED KOCOM_HR(0x8002801D)
#define TYPE_E_INVALIDSTATE KOCOM_HR(0x80028029)
#define TYPE_E_ELEMENTNOTFOUND KOCOM_HR(0x8002802B)
#define TYPE_E_IOERROR KOCOM_HR(0x80028CA2)
#define TYPE_E_CANTLOADLIBRARY KOCOM_HR(0x80029C4A)

// ---- Win32 error codes ----------------------------------------------------------------------
#define ERROR_SUCCESS 0L
// None of these codes is negative, so FAILED() on a raw one is false; convert with
// HRESULT_FROM_WIN32 before testing it as an HRESULT.
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_NOT_OWNER 288L
#define ERROR_NOACCESS 998L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_KEY_DELETED 1018L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// ---- Locales --------------------------------------------------------------------------------
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NEUTRAL 0x0000
// The low ten bits hold the language and the bits above them the sublanguage: (1 << 10) | 9 is
// 0x0409.
#define LANG_ENGLISH_US 0x0409

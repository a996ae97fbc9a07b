// The Win32 calls the server stands on: last error, mutexes, files, modules and resources,
// thread locale and a few string helpers. Handles are opaque; files and mutexes are real POSIX
// objects behind them.
#pragma once

#include "kocom/types.h"

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

STDAPI_(DWORD) GetLastError();
STDAPI_(void) SetLastError(DWORD err);
STDAPI_(BOOL) CloseHandle(HANDLE h);

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// A mutex is recursive for its owning thread, as a Win32 mutex is.
STDAPI_(HANDLE) CreateMutexW(SECURITY_ATTRIBUTES* sa, BOOL initialOwner, LPCWSTR name);
STDAPI_(DWORD) WaitForSingleObject(HANDLE h, DWORD milliseconds);
STDAPI_(BOOL) ReleaseMutex(HANDLE h);

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// File names are UTF-16 and converted to UTF-8 at the call. Errors as the platform's:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (missing folder, empty name), ERROR_ACCESS_DENIED
// (permissions, a folder), ERROR_FILE_EXISTS (CREATE_NEW); CREATE_ALWAYS and OPEN_ALWAYS set
// ERROR_ALREADY_EXISTS on success when the file was there. Share modes of regular files are
// enforced as the platform's, across the handles of this process and those of other processes
// using this runtime: an open that another handle's share mode refuses, or whose own share mode
// refuses what another handle does, fails with ERROR_SHARING_VIOLATION (CREATE_ALWAYS counts as
// writing, and leaves the file uncut). Handles without read or write access claim nothing. WriteFile reports a full
// disk as ERROR_DISK_FULL and a file size limit as ERROR_FILE_TOO_LARGE (the limit's signal is kept from ending the
// process).
STDAPI_(HANDLE)
CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* sa, DWORD creationDisposition,
            DWORD flagsAndAttributes, HANDLE templateFile);
STDAPI_(BOOL) ReadFile(HANDLE h, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped);
STDAPI_(BOOL) WriteFile(HANDLE h, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED* overlapped);
STDAPI_(DWORD) SetFilePointer(HANDLE h, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod);
STDAPI_(DWORD) GetFileSize(HANDLE h, DWORD* fileSizeHigh);

// Modules: loaded once per path, DllMain called on attach and on the last FreeLibrary.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
STDAPI_(HMODULE) LoadLibraryW(LPCWSTR fileName);
// flags 0 is LoadLibraryW. LOAD_LIBRARY_AS_DATAFILE (and its _EXCLUSIVE and AS_IMAGE_RESOURCE
// forms) maps nothing and runs nothing: the handle serves the resource functions and
// GetModuleFileNameW only, from the module file's resource section read once at this call.
// Such a handle is its own, never the one of the module loaded from the same file.
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u
STDAPI_(HMODULE) LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
STDAPI_(BOOL) FreeLibrary(HMODULE module);
STDAPI_(FARPROC) GetProcAddress(HMODULE module, LPCSTR procName);
// This runtime's addition: the loader's message for the calling thread's last failed
// LoadLibraryW (empty when none), for tools that explain why a module would not load.
STDAPI_(LPCSTR) KoGetLastLoadError();
// Length copied without terminator; 0 and ERROR_INSUFFICIENT_BUFFER semantics as the platform's.
STDAPI_(DWORD) GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Resources carried inside a module file, found through the module.
#define MAKEINTRESOURCEW(i) ((LPCWSTR)(ULONG_PTR)(WORD)(i))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
STDAPI_(HRSRC) FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
STDAPI_(HRSRC) FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
STDAPI_(HGLOBAL) LoadResource(HMODULE module, HRSRC resource);
STDAPI_(void*) LockResource(HGLOBAL data);
STDAPI_(DWORD) SizeofResource(HMODULE module, HRSRC resource);

STDAPI_(LCID) GetThreadLocale();
STDAPI_(BOOL) SetThreadLocale(LCID locale);

#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
// Splits a path into drive, directory, file name and extension (from the last dot of the last
// component, dot included). Any output may be null.
STDAPI_(void) _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);
// Case-sensitive ordinal compare: <0, 0, >0.
STDAPI_(int) StrCmpW(LPCWSTR a, LPCWSTR b);
STDAPI_(int) StrCmpIW(LPCWSTR a, LPCWSTR b);
STDAPI_(int) lstrlenW(LPCWSTR s);

// Text conversion between UTF-16 and UTF-8 (CP_UTF8; CP_ACP is UTF-8 here too). With a count of
// -1 the input is NUL-terminated and the terminator is converted; an output size of 0 asks for
// the size needed.
#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define ERROR_NO_UNICODE_TRANSLATION 1113L
STDAPI_(int)
MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wide, int cchWide);
STDAPI_(int)
WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide, LPSTR multiByte, int cbMultiByte,
                    LPCSTR defaultChar, BOOL* usedDefaultChar);
// File names between the file system's bytes and UTF-16, as CreateFileW reads them: every byte
// string round-trips. Valid UTF-8 converts as CP_UTF8 does; a byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC00 + byte and comes back as that byte. KoFileNameFromWide
// fails (ERROR_NO_UNICODE_TRANSLATION) on UTF-16 that KoFileNameToWide cannot produce. Counts and
// sizes as for MultiByteToWideChar.
STDAPI_(int) KoFileNameToWide(LPCSTR bytes, int cbBytes, LPWSTR wide, int cchWide);
STDAPI_(int) KoFileNameFromWide(LPCWSTR wide, int cchWide, LPSTR bytes, int cbBytes);

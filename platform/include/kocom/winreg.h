// The registry: one persistent store per user, shared by every process. KOCOM_REGISTRY names the
// file, else ${XDG_DATA_HOME:-$HOME/.local/share}/kocom/registry. Changes are made under a file
// lock and saved by write-then-rename; reads see other processes' changes. Names are compared
// without regard to case and keep the case they were created with. Handles carry the access
// asked for (ERROR_ACCESS_DENIED otherwise); a handle whose key was deleted gives
// ERROR_KEY_DELETED. A store that cannot be read gives ERROR_REGISTRY_CORRUPT (or
// ERROR_ACCESS_DENIED) and is never overwritten; a store file without write permission is
// read-only (ERROR_ACCESS_DENIED on changes).
#pragma once

#include "kocom/types.h"

struct KoRegKey;
struct SECURITY_ATTRIBUTES;
using HKEY = KoRegKey*;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0x0u
#define REG_CREATED_NEW_KEY 0x1u
#define REG_OPENED_EXISTING_KEY 0x2u

STDAPI_(LSTATUS)
RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                SECURITY_ATTRIBUTES* sa, PHKEY result, DWORD* disposition);
STDAPI_(LSTATUS) RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
STDAPI_(LSTATUS)
RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
STDAPI_(LSTATUS) RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);
STDAPI_(LSTATUS) RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key that has no subkeys.
STDAPI_(LSTATUS) RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with its whole subtree (subKey null: the subtree and values of key itself).
STDAPI_(LSTATUS) RegDeleteTreeW(HKEY key, LPCWSTR subKey);
STDAPI_(LSTATUS)
RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* cchName, DWORD* reserved, LPWSTR cls, DWORD* cchClass,
              void* lastWriteTime);
STDAPI_(LSTATUS)
RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* cchValueName, DWORD* reserved, DWORD* type, BYTE* data,
              DWORD* cbData);
STDAPI_(LSTATUS) RegCloseKey(HKEY key);
// The store file in use, as bytes, NUL-terminated, so a host can name it (a damaged store, say).
// Returns the length without the NUL; 0 with ERROR_INSUFFICIENT_BUFFER when size does not hold
// it and the NUL, or with ERROR_INVALID_PARAMETER when buffer is null.
STDAPI_(DWORD) KoGetRegistryStorePath(LPSTR buffer, DWORD size);

// Resources carried inside a module file. Each module exports one table, generated at build time
// by kocom_add_resources() (cmake/KoResources.cmake); FindResourceW and friends (winbase.h) look
// the table up through the loaded module.
#pragma once

#include "kocom/winbase.h"

// One resource. type and name are strings or MAKEINTRESOURCEW ids. data stays valid while the
// module is loaded; the generator puts a zero byte after the last byte of every resource
// (not counted in size) so text resources can be read as C strings.
struct KoResourceEntry {
  LPCWSTR type;
  LPCWSTR name;
  WORD language;
  const void* data;
  DWORD size;
};

// Terminated by an entry whose data is null. The generated definition is exported with
// protected visibility, so a module's own references never bind to a dependency's table.
#ifndef KOCOM_DEFINING_RESOURCE_TABLE
KOCOM_EXTERN_C KOCOM_API const KoResourceEntry KoResourceTable[];
#endif
#define KOCOM_RESOURCE_TABLE_SYMBOL "KoResourceTable"

// Lookups compare string types and names without regard to case; "#123" is the id 123.
// FindResourceW takes the neutral language, else US English, else the first one listed;
// FindResourceExW takes exactly the language asked, or for a neutral one (primary language 0)
// whichever FindResourceW would. Failures set ERROR_RESOURCE_DATA_NOT_FOUND (no table: not a
// loaded module, or one without resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_LANG_NOT_FOUND.
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_VERSION MAKEINTRESOURCEW(16)

#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

// String resources: type RT_STRING, the string id as name, the text as UTF-16 without a
// terminator (size = 2 x length). kocom_add_resources(... STRING <id> <language> "<text>").
// Copies at most bufferMax - 1 characters and a terminator, returning the count copied; with
// bufferMax 0 it stores a read-only pointer to the text in *(LPCWSTR*)buffer and returns its
// length. 0 when the string is absent (GetLastError tells why).
STDAPI_(int) LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int bufferMax);

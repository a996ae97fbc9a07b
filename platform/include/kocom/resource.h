// Resources carried inside a module file. Each module carries one resource directory, generated at
// build time by kocom_add_resources() (cmake/KoResources.cmake), in a section of its own that the
// runtime finds by name in the file's section headers: a module loaded as a data file
// (LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE) is read without being loaded or run. A loaded
// module's directory is found through its exported KoResourceTable symbol.
#pragma once

#include "kocom/winbase.h"

// One resource as the lookups hand it out. type and name are strings or MAKEINTRESOURCEW ids.
// data stays valid while the module is loaded; two zero bytes follow the last byte of every
// resource (not counted in size) so text resources can be read as C strings.
struct KoResourceEntry {
  LPCWSTR type;
  LPCWSTR name;
  WORD language;
  const void* data;
  DWORD size;
};

// The directory's bytes (format in tools/idlc/resgen.py). The generated definition is exported
// with protected visibility, so a module's own references never bind to a dependency's table.
#define KOCOM_RESOURCE_SECTION "kocom_resources"
#ifndef KOCOM_DEFINING_RESOURCE_TABLE
KOCOM_EXTERN_C KOCOM_API const unsigned char KoResourceTable[];
#endif
#define KOCOM_RESOURCE_TABLE_SYMBOL "KoResourceTable"

// Lookups compare string types and names without regard to case; "#123" is the id 123.
// FindResourceW takes the neutral language, else US English, else the first one listed;
// FindResourceExW takes exactly the language asked, or for a neutral one (primary language 0)
// whichever FindResourceW would. Failures set ERROR_RESOURCE_DATA_NOT_FOUND (no directory: not a
// module, one without resources, or a damaged one), ERROR_RESOURCE_TYPE_NOT_FOUND,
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

// The loaded-module table behind LoadLibraryW, FreeLibrary, GetProcAddress and
// GetModuleFileNameW. An HMODULE is the address of a KoModule record; it stays valid until the
// last FreeLibrary of its file.
#pragma once

#include <string>

#include "kocom/winbase.h"

struct KoModule {
  std::string path;        // canonical absolute path, UTF-8: one record per file
  std::u16string widePath;
  void* native = nullptr;  // dlopen handle
  unsigned loadCount = 0;
};

// The dlopen handle behind a module, or null when the handle is not a loaded module. Symbols
// found through it may belong to the module's dependencies: compare link maps when that matters.
void* KoModuleNativeHandle(HMODULE module);

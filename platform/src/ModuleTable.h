// The loaded-module table behind LoadLibraryW, FreeLibrary, GetProcAddress and
// GetModuleFileNameW. An HMODULE is the address of a KoModule record; it stays valid until the
// last FreeLibrary of its file.
#pragma once

#include <memory>
#include <string>

#include "kocom/winbase.h"
#include "resource/ResourceDirectory.h"

struct KoModule {
  std::string path;  // canonical absolute path, UTF-8: one record per loaded file
  std::u16string widePath;
  void* native = nullptr;  // dlopen handle; null for a module file read as data
  unsigned loadCount = 0;
  // Read when first asked for (a loaded module) or at load (a data file); null when it has none.
  std::unique_ptr<kocom::detail::ResourceDirectory> resources;
  bool resourcesRead = false;
};

// The dlopen handle behind a module, or null when the handle is not a loaded module. Symbols
// found through it may belong to the module's dependencies: compare link maps when that matters.
void* KoModuleNativeHandle(HMODULE module);
// The resource directory of a module (a null module: the main program), or null when it has
// none or the handle is no module. Valid while the module stays loaded.
const kocom::detail::ResourceDirectory* KoModuleResources(HMODULE module);

// Per-process test environment of the demuxer suites: a private registry file in a fresh
// temporary folder (KOCOM_REGISTRY), set before anything touches the registry.
#pragma once

#include <string>

#include "kocom/kocom.h"

namespace demuxtest {

// The folder (made with mkdtemp) holding this process's registry; removed at exit.
const std::string& TempDir();

std::u16string Wide(const std::string& s);

// Writes HKCR\CLSID\{clsid}\ProgID = progId and HKCR\<progId>\CLSID, as registration would.
void WriteProgId(REFCLSID clsid, const char16_t* progId);
void DeleteProgId(REFCLSID clsid, const char16_t* progId);

// Loads the module at `path` and runs its DllRegisterServer; the HRESULT it gave.
HRESULT RegisterModule(const std::string& path);

}  // namespace demuxtest

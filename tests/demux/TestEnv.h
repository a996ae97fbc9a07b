// Per-process test environment of the demuxer suites: a private registry file in a fresh
// temporary folder (KOCOM_REGISTRY), set before anything touches the registry.
#pragma once

#include <string>

#include "kocom/kocom.h"

namespace demuxtest {

// The folder (made with mkdtemp) holding this process's registry; removed at exit.
const std::string& TempDir();

// Loads the module at `path` and runs its DllRegisterServer; the HRESULT it gave.
HRESULT RegisterModule(const std::string& path);

}  // namespace demuxtest

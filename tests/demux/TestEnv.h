// Per-process test environment of the demuxer suites: the process registry (a private registry
// file in a fresh temporary folder, KOCOM_REGISTRY), set before anything touches the registry.
#pragma once

#include <string>

#include "ServerRegistry.h"

namespace demuxtest {

// The folder holding this process's registry; removed at exit.
std::string TempDir();

}  // namespace demuxtest

#include "FrameworkHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TempDir.h"

#include "ModuleReleaseCheck.h"

namespace kofw_test {
namespace {

const std::u16string& Path16() {
  static const std::u16string path = [] {
    std::string p = KOTESSEL_BIN_DIR "/KoFramework.so";
    return std::u16string(p.begin(), p.end());
  }();
  return path;
}

template <class F>
F Export(HMODULE m, const char* name) {
  F f = reinterpret_cast<F>(GetProcAddress(m, name));
  if (!f) {
    std::fprintf(stderr, "KoFramework.so lacks %s\n", name);
    std::abort();
  }
  return f;
}

}  // namespace

const char16_t* FrameworkPath() { return Path16().c_str(); }

// Every test ends with the module unloadable: no object or lock left behind.
static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();

const FrameworkModule& Framework() {
  static kotest::TempDir registryDir;
  static const FrameworkModule module = [] {
    // A registry of this process alone, so tests may run side by side.
    setenv("KOCOM_REGISTRY", registryDir.file("registry").c_str(), 1);
    CoInitializeEx(nullptr, 0);
    FrameworkModule m;
    m.module = LoadLibraryW(Path16().c_str());
    if (!m.module) {
      std::fprintf(stderr, "cannot load KoFramework.so\n");
      std::abort();
    }
    m.DllGetClassObject = Export<decltype(m.DllGetClassObject)>(m.module, "DllGetClassObject");
    m.DllCanUnloadNow = Export<decltype(m.DllCanUnloadNow)>(m.module, "DllCanUnloadNow");
    m.DllRegisterServer = Export<decltype(m.DllRegisterServer)>(m.module, "DllRegisterServer");
    m.DllUnregisterServer = Export<decltype(m.DllUnregisterServer)>(m.module, "DllUnregisterServer");
    if (FAILED(m.DllRegisterServer())) {
      std::fprintf(stderr, "KoFramework.so did not register\n");
      std::abort();
    }
    return m;
  }();
  return module;
}

}  // namespace kofw_test

#include "FrameworkHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ModuleReleaseCheck.h"
#include "ServerRegistry.h"

namespace kofw_test {
namespace {

const std::u16string& Path16() {
  static const std::u16string path = kotest::ModulePath("KoFramework.so");
  return path;
}

template <class F>
F Export(const char* name) {
  F f = reinterpret_cast<F>(kotest::ProcessRegistry().Export("KoFramework.so", name));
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
  static const FrameworkModule module = [] {
    // A registry of this process alone, so tests may run side by side.
    kotest::ServerRegistry& registry = kotest::ProcessRegistry();
    CoInitializeEx(nullptr, 0);
    FrameworkModule m;
    m.module = registry.Module("KoFramework.so");
    if (!m.module) {
      std::fprintf(stderr, "cannot load KoFramework.so\n");
      std::abort();
    }
    m.DllGetClassObject = Export<decltype(m.DllGetClassObject)>("DllGetClassObject");
    m.DllCanUnloadNow = Export<decltype(m.DllCanUnloadNow)>("DllCanUnloadNow");
    m.DllRegisterServer = Export<decltype(m.DllRegisterServer)>("DllRegisterServer");
    m.DllUnregisterServer = Export<decltype(m.DllUnregisterServer)>("DllUnregisterServer");
    if (FAILED(registry.Register("KoFramework.so"))) {
      std::fprintf(stderr, "KoFramework.so did not register\n");
      std::abort();
    }
    return m;
  }();
  return module;
}

}  // namespace kofw_test

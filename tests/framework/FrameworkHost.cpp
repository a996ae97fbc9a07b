#include "FrameworkHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kofw_test {

const FrameworkModule& Framework() {
  static const FrameworkModule module = [] {
    FrameworkModule m;
    void* h = dlopen(KOTESSEL_BIN_DIR "/KoFramework.so", RTLD_LAZY | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "cannot load KoFramework.so: %s\n", dlerror());
      std::abort();
    }
    m.DllGetClassObject = reinterpret_cast<decltype(m.DllGetClassObject)>(dlsym(h, "DllGetClassObject"));
    m.DllCanUnloadNow = reinterpret_cast<decltype(m.DllCanUnloadNow)>(dlsym(h, "DllCanUnloadNow"));
    m.DllRegisterServer = reinterpret_cast<decltype(m.DllRegisterServer)>(dlsym(h, "DllRegisterServer"));
    m.DllUnregisterServer = reinterpret_cast<decltype(m.DllUnregisterServer)>(dlsym(h, "DllUnregisterServer"));
    if (!m.DllGetClassObject || !m.DllCanUnloadNow || !m.DllRegisterServer || !m.DllUnregisterServer) {
      std::fprintf(stderr, "KoFramework.so lacks an entry point\n");
      std::abort();
    }
    return m;
  }();
  return module;
}

}  // namespace kofw_test

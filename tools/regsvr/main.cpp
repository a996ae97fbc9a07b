// kocom-regsvr [-u] <module.so>: runs the module's DllRegisterServer (or, with -u,
// DllUnregisterServer) against the registry store, prints one line and exits non-zero on failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "kocom/kocom.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: kocom-regsvr [-u] <module.so>\n");
  return 2;
}

// The file name as the runtime's file calls take it.
std::u16string widen(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));  // the terminator
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 && !unregister)
      unregister = true;
    else if (!file && argv[i][0] != '-')
      file = argv[i];
    else
      return usage();
  }
  if (!file) return usage();
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

  HMODULE module = LoadLibraryW(widen(file).c_str());
  if (!module) {
    std::fprintf(stderr, "kocom-regsvr: cannot load %s (error %u): %s\n", file, GetLastError(), KoGetLastLoadError());
    return 1;
  }
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
  if (!fn) {
    std::fprintf(stderr, "kocom-regsvr: %s has no %s export\n", file, entry);
    FreeLibrary(module);
    return 1;
  }
  HRESULT hr = fn();
  FreeLibrary(module);
  if (FAILED(hr)) {
    std::fprintf(stderr, "kocom-regsvr: %s of %s failed with 0x%08X\n", entry, file, static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("kocom-regsvr: %s of %s succeeded\n", entry, file);
  return 0;
}

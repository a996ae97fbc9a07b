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

std::u16string widen(const std::string& s) {
  // UTF-8 to UTF-16 for the file name.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    size_t n;
    if (b < 0x80) c = b, n = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, n = 3;
    else c = b & 0x07, n = 4;
    if (i + n > s.size()) break;
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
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

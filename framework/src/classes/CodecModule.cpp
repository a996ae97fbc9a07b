#include "CodecModule.h"

#include <string>

#include "kocom/atl/Atl.h"
#include "kocom/kocom.h"

namespace kofw {

namespace {

struct Factories {
  DvDecoder* (*newDecoder)() = nullptr;
  DvEncoder* (*newEncoder)() = nullptr;
};

// Loaded once, from this module's folder, and never freed: the codec's libraries allocate while
// they load and free nothing when unloaded, so a host that unloads and reloads the framework
// would lose that memory each time.
const Factories& Codec() {
  static const Factories factories = [] {
    Factories f;
    WCHAR self[4096];
    const DWORD n = GetModuleFileNameW(kocom::atl::ThisModule().GetModuleInstance(), self, 4096);
    if (n == 0 || n >= 4096) return f;
    kocom::OleString path(self, n);
    path.erase(path.find_last_of(OLESTR("/\\")) + 1);
    path += OLESTR("") KOFW_CODEC_MODULE;
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return f;
    // The exports of CodecExports.cpp.
    f.newDecoder = reinterpret_cast<DvDecoder* (*)()>(GetProcAddress(module, "KoNewDvDecoder"));
    f.newEncoder = reinterpret_cast<DvEncoder* (*)()>(GetProcAddress(module, "KoNewDvEncoder"));
    return f;
  }();
  return factories;
}

}  // namespace

std::unique_ptr<DvDecoder> CodecModule::NewDecoder() {
  const Factories& f = Codec();
  return std::unique_ptr<DvDecoder>(f.newDecoder ? f.newDecoder() : nullptr);
}

std::unique_ptr<DvEncoder> CodecModule::NewEncoder() {
  const Factories& f = Codec();
  return std::unique_ptr<DvEncoder>(f.newEncoder ? f.newEncoder() : nullptr);
}

}  // namespace kofw

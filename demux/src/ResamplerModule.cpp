#include "demux/ResamplerModule.h"

#include "kocom/atl/Atl.h"
#include "kocom/kocom.h"

namespace kotessel::demux {

namespace {

using Factory = ClsAudioResampler* (*)();

// Never freed: libswresample's libraries allocate as they load and free nothing when unloaded,
// so a host that unloads and reloads the server would lose that memory each time.
Factory ResamplerFactory() {
  static const Factory factory = []() -> Factory {
    WCHAR self[4096];
    const DWORD n = GetModuleFileNameW(kocom::atl::ThisModule().GetModuleInstance(), self, 4096);
    if (n == 0 || n >= 4096) return nullptr;
    kocom::OleString path(self, n);
    path.erase(path.find_last_of(OLESTR("/\\")) + 1);
    path += OLESTR("") KOTESSEL_RESAMPLE_MODULE;
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return nullptr;
    // The export of ResampleExports.cpp.
    return reinterpret_cast<Factory>(GetProcAddress(module, "KoNewAudioResampler"));
  }();
  return factory;
}

}  // namespace

std::unique_ptr<ClsAudioResampler> NewAudioResampler() {
  const Factory make = ResamplerFactory();
  return std::unique_ptr<ClsAudioResampler>(make ? make() : nullptr);
}

}  // namespace kotessel::demux

// The module: its object map and the five exports.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "KoAudioConverter.h"
#include "KoAudioData.h"
#include "KoAudioFormat.h"
#include "KoAudioQueue.h"
#include "KoFrameConverter.h"
#include "KoMediaData.h"
#include "KoStreamVideoFormat.h"
#include "KoTransformFilter.h"
#include "KoVideoFormat.h"

using namespace kofw;

namespace {

KOCOM_BEGIN_OBJECT_MAP(ObjectMap)
  KOCOM_OBJECT_ENTRY(CLSID_KoVideoFormat, KoVideoFormat)
  KOCOM_OBJECT_ENTRY(CLSID_KoStreamVideoFormat, KoStreamVideoFormat)
  KOCOM_OBJECT_ENTRY(CLSID_KoAudioFormat, KoAudioFormat)
  KOCOM_OBJECT_ENTRY(CLSID_KoMediaData, KoMediaData)
  KOCOM_OBJECT_ENTRY(CLSID_KoAudioData, KoAudioData)
  KOCOM_OBJECT_ENTRY(CLSID_KoAudioQueue, KoAudioQueue)
  KOCOM_OBJECT_ENTRY(CLSID_KoFrameConverter, KoFrameConverter)
  KOCOM_OBJECT_ENTRY(CLSID_KoTransformFilter, KoTransformFilter)
  KOCOM_OBJECT_ENTRY(CLSID_KoAudioConverter, KoAudioConverter)
KOCOM_END_OBJECT_MAP()

class FrameworkModule : public kocom::atl::ComModule {
 public:
  FrameworkModule() : ComModule(ObjectMap) {}
};

// ffmpeg's libraries allocate while they load and free nothing when unloaded, so every unload
// and reload of this module by a host would lose that memory: once loaded, they stay.
void PinLibraryOf(void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

KOCOM_DEFINE_MODULE(FrameworkModule, g_frameworkModule)

extern "C" KOCOM_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      PinLibraryOf(reinterpret_cast<void*>(&avcodec_version));
      PinLibraryOf(reinterpret_cast<void*>(&swscale_version));
    }
    return g_frameworkModule.DllMain(instance, reason);
  } catch (...) {
    return FALSE;
  }
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  try {
    return g_frameworkModule.DllGetClassObject(rclsid, riid, ppv);
  } catch (...) {
    return E_FAIL;
  }
}

STDAPI DllCanUnloadNow() { return g_frameworkModule.DllCanUnloadNow(); }

STDAPI DllRegisterServer() {
  try {
    return g_frameworkModule.RegisterServer();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

STDAPI DllUnregisterServer() {
  try {
    return g_frameworkModule.UnregisterServer();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

// The module: its object map and the five exports.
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

}  // namespace

KOCOM_DEFINE_MODULE(FrameworkModule, g_frameworkModule)

extern "C" KOCOM_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  try {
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

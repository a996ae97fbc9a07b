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

KOCOM_DEFINE_MODULE_EXPORTS(g_frameworkModule)

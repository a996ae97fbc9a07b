// A small in-process server built only on the ATL-style pieces: two classes, one registered by a
// script given as text, the other by a REGISTRY resource, and a module script resource.
#include "kocom/atl/Atl.h"
#include "../TestModuleIds.h"

namespace {

class CWidget : public kocom::atl::ComObjectRootSingle, public kocom::atl::DispatchNothingImpl<IWidget> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(CWidget)
  KOCOM_INTERFACE_ENTRY(IWidget)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IWidget)
  KOCOM_END_INTERFACE_MAP()
  static HRESULT UpdateRegistry(bool reg);
  HRESULT STDMETHODCALLTYPE Value(LONG* out) override {
    if (!out) return E_POINTER;
    *out = 42;
    return S_OK;
  }
};

class CGadget : public kocom::atl::ComObjectRootMulti, public kocom::atl::DispatchNothingImpl<IWidget> {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(CGadget)
  KOCOM_INTERFACE_ENTRY(IWidget)
  KOCOM_END_INTERFACE_MAP()
  KOCOM_DECLARE_REGISTRY_RESOURCEID(102)
  HRESULT STDMETHODCALLTYPE Value(LONG* out) override {
    if (!out) return E_POINTER;
    *out = 7;
    return S_OK;
  }
};

}  // namespace

KOCOM_BEGIN_OBJECT_MAP(ObjectMap)
KOCOM_OBJECT_ENTRY(CLSID_TestWidget, CWidget)
KOCOM_OBJECT_ENTRY(CLSID_TestGadget, CGadget)
KOCOM_END_OBJECT_MAP()

class TestModule : public kocom::atl::ComModule {
 public:
  TestModule() : ComModule(ObjectMap, &APPID_TestModule) {}
};
KOCOM_DEFINE_MODULE(TestModule, _Module)

namespace {

const char16_t kClassScript[] =
    u"HKCR\n"
    u"{\n"
    u"  %PROGID%.1 = s '%NAME%'\n"
    u"  {\n"
    u"    CLSID = s '%CLSID%'\n"
    u"  }\n"
    u"  NoRemove CLSID\n"
    u"  {\n"
    u"    ForceRemove %CLSID% = s '%NAME%'\n"
    u"    {\n"
    u"      ProgID = s '%PROGID%.1'\n"
    u"      InprocServer32 = s '%MODULE%'\n"
    u"      {\n"
    u"        val ThreadingModel = s '%THREADING%'\n"
    u"      }\n"
    u"      val AppID = s '%APPID%'\n"
    u"    }\n"
    u"  }\n"
    u"}\n";

}  // namespace

HRESULT CWidget::UpdateRegistry(bool reg) {
  return _Module.UpdateRegistryFromString(kClassScript, reg,
                                          {{u"CLSID", kWidgetClsidText},
                                           {u"PROGID", u"AtlTest.Widget"},
                                           {u"NAME", u"Widget Class"},
                                           {u"THREADING", u"apartment"}});
}

extern "C" KOCOM_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  return _Module.DllMain(instance, reason);
}
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return _Module.DllGetClassObject(rclsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI DllRegisterServer() {
  HRESULT hr = _Module.UpdateRegistryFromResource(101, true);
  return FAILED(hr) ? hr : _Module.RegisterServer();
}
STDAPI DllUnregisterServer() {
  HRESULT hr = _Module.UnregisterServer();
  return FAILED(hr) ? hr : _Module.UpdateRegistryFromResource(101, false);
}
// For the test: the module's own lock count, to show it is separate from the host's.
extern "C" KOCOM_API LONG TestModuleLockCount() { return _Module.GetLockCount(); }

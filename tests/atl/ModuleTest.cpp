#include <gtest/gtest.h>

#include <string>

#include "FakeOuter.h"
#include "RegistryFixture.h"
#include "TestClasses.h"
#include "TestModuleIds.h"

using kocom::ComPtr;
using namespace atltest;

namespace {

std::u16string Wide(const char* s) {
  std::u16string r;
  while (*s) r.push_back(static_cast<unsigned char>(*s++));
  return r;
}

const std::u16string& ModulePath() {
  static const std::u16string path = Wide(ATL_TEST_MODULE);
  return path;
}

template <class F>
F Export(HMODULE m, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(m, name));
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    registerServer = Export<HRESULT (*)()>(module, "DllRegisterServer");
    unregisterServer = Export<HRESULT (*)()>(module, "DllUnregisterServer");
    canUnload = Export<HRESULT (*)()>(module, "DllCanUnloadNow");
    getClassObject = Export<HRESULT (*)(REFCLSID, REFIID, void**)>(module, "DllGetClassObject");
    lockCount = Export<LONG (*)()>(module, "TestModuleLockCount");
    ASSERT_TRUE(registerServer && unregisterServer && canUnload && getClassObject && lockCount);
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
    CoUninitialize();
  }

  HMODULE module = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
  HRESULT (*canUnload)() = nullptr;
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  LONG (*lockCount)() = nullptr;
};

TEST_F(ModuleTest, RegistersCreatesAndUnregisters) {
  ASSERT_EQ(registerServer(), S_OK);
  std::u16string widget = std::u16string(u"CLSID\\") + kWidgetClsidText;
  EXPECT_EQ(StringValue(widget.c_str()), u"Widget Class");
  EXPECT_EQ(StringValue((widget + u"\\InprocServer32").c_str()), ModulePath());
  EXPECT_EQ(StringValue((widget + u"\\InprocServer32").c_str(), u"ThreadingModel"), u"apartment");
  EXPECT_EQ(StringValue(widget.c_str(), u"AppID"), kAppIdText);
  std::u16string gadget = std::u16string(u"CLSID\\") + kGadgetClsidText;
  EXPECT_EQ(StringValue(u"AtlTest.Gadget.1\\CLSID"), kGadgetClsidText);
  EXPECT_EQ(StringValue((gadget + u"\\InprocServer32").c_str()), ModulePath());
  EXPECT_EQ(StringValue((gadget + u"\\InprocServer32").c_str(), u"ThreadingModel"), u"both");
  EXPECT_EQ(StringValue(u"AppID\\AtlTestModule.so", u"AppID"), kAppIdText);
  EXPECT_EQ(StringValue((std::u16string(u"AppID\\") + kAppIdText).c_str()), u"AtlTestModule");

  ComPtr<IWidget> w;
  ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(w.put())), S_OK);
  LONG v = 0;
  EXPECT_EQ(w->Value(&v), S_OK);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(canUnload(), S_FALSE);
  // The loaded module counts its own objects; the executable's module is untouched.
  EXPECT_EQ(lockCount(), 1);
  EXPECT_EQ(ExeModule().GetLockCount(), 0);
  {
    ComPtr<IUnknown> local;
    ASSERT_EQ(kocom::atl::ComCreator<CFoo>::CreateInstance(nullptr, IID_IUnknown, local.put_void()), S_OK);
    EXPECT_EQ(ExeModule().GetLockCount(), 1);
    EXPECT_EQ(lockCount(), 1);
  }
  w = nullptr;
  EXPECT_EQ(canUnload(), S_OK);

  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(widget.c_str()));
  EXPECT_FALSE(KeyExists(u"AtlTest.Gadget.1"));
  EXPECT_FALSE(KeyExists(gadget.c_str()));
  EXPECT_FALSE(KeyExists(u"AppID\\AtlTestModule.so"));
  EXPECT_TRUE(KeyExists(u"CLSID"));  // NoRemove
  EXPECT_TRUE(KeyExists(u"AppID"));
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IWidget, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ModuleTest, MissingScriptResourceFailsAndWritesNothing) {
  kocom::atl::Registrar r;
  ASSERT_EQ(r.AddReplacement(u"APPID", kAppIdText), S_OK);
  std::string before = DumpAll();
  EXPECT_TRUE(FAILED(r.ResourceRegister(module, 999)));
  EXPECT_EQ(DumpAll(), before);
  // The module's own script runs from outside the module too.
  ASSERT_EQ(r.ResourceRegister(module, 101), S_OK) << Narrow(r.LastError());
  EXPECT_EQ(StringValue(u"AppID\\AtlTestModule.so", u"AppID"), kAppIdText);
  ASSERT_EQ(r.ResourceUnregister(module, 101), S_OK);
  EXPECT_FALSE(KeyExists(u"AppID\\AtlTestModule.so"));
}

TEST_F(ModuleTest, ScriptResourcesInUtf16AndUtf8) {
  struct Case {
    UINT id;
    const char16_t* key;
    const char16_t* text;
  } cases[] = {{103, u"AtlTest.Utf16", u"Gr\u00fc\u00dfe \u20ac"},
               {104, u"AtlTest.Utf8", u"Caf\u00e9 \u2713 \U0001F600"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    kocom::atl::Registrar r;
    ASSERT_EQ(r.ResourceRegister(module, c.id), S_OK) << Narrow(r.LastError());
    EXPECT_EQ(StringValue(c.key), c.text);
    ASSERT_EQ(r.ResourceUnregister(module, c.id), S_OK);
    EXPECT_FALSE(KeyExists(c.key));
  }
}

TEST_F(ModuleTest, ClassObjectRefusesUnknownClassesAndAggregationOfOtherInterfaces) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(IID_Unrelated, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);

  ComPtr<IClassFactory> cf;
  ASSERT_EQ(getClassObject(CLSID_TestGadget, IID_IClassFactory, cf.put_void()), S_OK);
  kotest::FakeOuter fake;
  EXPECT_EQ(cf->CreateInstance(&fake, IID_IWidget, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  ComPtr<IUnknown> inner;
  ASSERT_EQ(cf->CreateInstance(&fake, IID_IUnknown, inner.put_void()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  inner = nullptr;
  EXPECT_EQ(cf->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(cf->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace

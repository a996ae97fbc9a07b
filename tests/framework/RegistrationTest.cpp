#include <string>

#include "FakeOuter.h"
#include "FrameworkTest.h"

using namespace kofw_test;
using kocom::ComPtr;

namespace {

struct ClassRow {
  const char16_t* name;
  CLSID clsid;
};
const ClassRow kClasses[] = {
    {u"KoVideoFormat", CLSID_KoVideoFormat},       {u"KoStreamVideoFormat", CLSID_KoStreamVideoFormat},
    {u"KoAudioFormat", CLSID_KoAudioFormat},       {u"KoMediaData", CLSID_KoMediaData},
    {u"KoAudioData", CLSID_KoAudioData},           {u"KoAudioQueue", CLSID_KoAudioQueue},
    {u"KoFrameConverter", CLSID_KoFrameConverter}, {u"KoTransformFilter", CLSID_KoTransformFilter},
    {u"KoAudioConverter", CLSID_KoAudioConverter},
};

std::u16string GuidText(REFCLSID clsid) {
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

// A string value under HKCR, or "<missing>".
std::u16string Value(const std::u16string& key, const char16_t* name = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<missing>";
  char16_t buf[1024] = {};
  DWORD type = 0, size = sizeof buf - sizeof(char16_t);
  LSTATUS st = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (st != ERROR_SUCCESS || type != REG_SZ) return u"<missing>";
  return std::u16string(buf);
}

bool KeyExists(const std::u16string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class Registration : public FrameworkTest {
 protected:
  void SetUp() override { ASSERT_EQ(Framework().DllRegisterServer(), S_OK); }
};

}  // namespace

TEST_F(Registration, EveryClassIsRegisteredWithItsProgIdModuleAndThreadingModel) {
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(Narrow(c.name));
    const std::u16string clsidKey = u"CLSID\\" + GuidText(c.clsid);
    const std::u16string progId = u"KoFramework." + std::u16string(c.name) + u".1";
    EXPECT_EQ(Narrow(Value(clsidKey)), Narrow(std::u16string(c.name) + u" Class"));
    EXPECT_EQ(Narrow(Value(clsidKey + u"\\ProgID")), Narrow(progId));
    EXPECT_EQ(Narrow(Value(clsidKey + u"\\InprocServer32")), Narrow(FrameworkPath()));
    EXPECT_EQ(Narrow(Value(clsidKey + u"\\InprocServer32", u"ThreadingModel")), "Both");
    EXPECT_EQ(Narrow(Value(progId + u"\\CLSID")), Narrow(GuidText(c.clsid)));
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &found), S_OK);
    EXPECT_EQ(found, c.clsid);
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.put_void()), S_OK);
    EXPECT_TRUE(obj);
  }
}

TEST_F(Registration, UnregisteringRemovesTheKeysAndBreaksCreation) {
  ASSERT_EQ(Framework().DllUnregisterServer(), S_OK);
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(Narrow(c.name));
    EXPECT_FALSE(KeyExists(u"CLSID\\" + GuidText(c.clsid)));
    EXPECT_FALSE(KeyExists(u"KoFramework." + std::u16string(c.name) + u".1"));
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.put_void()),
              REGDB_E_CLASSNOTREG);
  }
  EXPECT_TRUE(KeyExists(u"CLSID")) << "the shared CLSID key must stay";
  EXPECT_EQ(Framework().DllUnregisterServer(), S_OK) << "a second removal is no error";
  ASSERT_EQ(Framework().DllRegisterServer(), S_OK);
  EXPECT_TRUE(Create<IKoAudioQueue>(CLSID_KoAudioQueue));
}

TEST_F(Registration, AggregatedSampleDelegatesToItsOuter) {
  kotest::FakeOuter outer;
  ComPtr<IUnknown> inner;
  EXPECT_EQ(CoCreateInstance(CLSID_KoMediaData, &outer, CLSCTX_INPROC_SERVER, IID_IKoMediaData, inner.put_void()),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_KoMediaData, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, inner.put_void()), S_OK);
  outer.inner = inner.get();
  ComPtr<IKoMediaData> data;
  ASSERT_EQ(outer.QueryInterface(IID_IKoMediaData, data.put_void()), S_OK);
  ULONG before = outer.refs;
  data->AddRef();
  EXPECT_EQ(outer.refs, before + 1) << "the inner object must count on its outer";
  data->Release();
  ComPtr<IUnknown> identity;
  data->QueryInterface(IID_IUnknown, identity.put_void());
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  identity = nullptr;
  data = nullptr;
  outer.inner = nullptr;
  inner = nullptr;
}

TEST_F(Registration, ClassObjectsRefuseUnknownClassesAndKeepTheModuleWhileLocked) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(Framework().DllGetClassObject(IID_IKoVideoFormat, IID_IClassFactory, factory.put_void()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(Framework().DllGetClassObject(CLSID_KoVideoFormat, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<IUnknown> obj;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKoAudioFormat, obj.put_void()), E_NOINTERFACE);
  EXPECT_EQ(Framework().DllCanUnloadNow(), S_OK);
  ComPtr<IKoVideoFormat> f = Create<IKoVideoFormat>(CLSID_KoVideoFormat);
  EXPECT_EQ(Framework().DllCanUnloadNow(), S_FALSE) << "a live object must keep the module";
  factory->LockServer(TRUE);
  f = nullptr;
  EXPECT_EQ(Framework().DllCanUnloadNow(), S_FALSE) << "a server lock must keep the module";
  factory->LockServer(FALSE);
}

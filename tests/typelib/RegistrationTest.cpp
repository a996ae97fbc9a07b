// RegisterTypeLib / LoadRegTypeLib / UnRegisterTypeLib against a registry of this test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.h"
#include "TypeLibTestUtil.h"
#include "kocom/winreg.h"
#include "sample/Sample.h"

using namespace tltest;

namespace {

const std::u16string kLibId = u"{6A1F0C52-93B4-4D1E-8C37-2B5E0F7A9D10}";
const std::u16string kLibKey = u"TypeLib\\" + kLibId;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string GuidText(const GUID& g) {
  OLECHAR buffer[40];
  EXPECT_EQ(StringFromGUID2(g, buffer, 40), 39);
  return buffer;
}

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The value as a string; "<none>" when the key or value is missing.
std::string Value(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char16_t data[512] = {};
  DWORD size = sizeof data - sizeof(char16_t), type = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? Narrow(data) : "<none>";
}

void SetValue(const std::u16string& path, const std::u16string& value, const char16_t* name = nullptr) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KOCOM_REGISTRY", dir_.file("registry").c_str(), 1);
    HRESULT hr = E_FAIL;
    lib_ = Load(SAMPLE_MODULE, &hr);
    ASSERT_EQ(hr, S_OK);
    path_ = Wide(SAMPLE_MODULE);
  }
  void TearDown() override { unsetenv("KOCOM_REGISTRY"); }

  GUID LoadedGuid(WORD major, WORD minor, LCID lcid, HRESULT expected) {
    kocom::ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(LIBID_SampleLib, major, minor, lcid, lib.put()), expected)
        << major << "." << minor << " lcid " << lcid;
    GUID g = GUID_NULL;
    TLIBATTR* a = nullptr;
    if (lib && SUCCEEDED(lib->GetLibAttr(&a))) {
      g = a->guid;
      lib->ReleaseTLibAttr(a);
    }
    return g;
  }

  kotest::TempDir dir_;
  kocom::ComPtr<ITypeLib> lib_;
  std::u16string path_;
};

TEST_F(Registration, WritesTheLibraryAndItsAutomationInterfaces) {
  ASSERT_EQ(RegisterTypeLib(lib_.get(), path_.c_str(), u"/help/sample"), S_OK);
  EXPECT_EQ(Value(kLibKey + u"\\2.1"), "Sample 2.1 Type Library");
  EXPECT_EQ(Value(kLibKey + u"\\2.1\\409\\win64"), SAMPLE_MODULE);
  EXPECT_EQ(Value(kLibKey + u"\\2.1\\FLAGS"), "0");
  EXPECT_EQ(Value(kLibKey + u"\\2.1\\HELPDIR"), "/help/sample");

  struct Case {
    GUID iid;
    const char* name;
    const char* proxy;
  } cases[] = {
      {DIID__IShapeEvents, "_IShapeEvents", "{00020420-0000-0000-C000-000000000046}"},
      {IID_IShapeBase, "IShapeBase", "{00020424-0000-0000-C000-000000000046}"},
      {IID_IShape, "IShape", "{00020424-0000-0000-C000-000000000046}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string key = u"Interface\\" + GuidText(c.iid);
    EXPECT_EQ(Value(key), c.name);
    EXPECT_EQ(Value(key + u"\\ProxyStubClsid32"), c.proxy);
    EXPECT_EQ(Value(key + u"\\TypeLib"), Narrow(kLibId));
    EXPECT_EQ(Value(key + u"\\TypeLib", u"Version"), "2.1");
  }
  // Neither a plain vtable interface nor a coclass.
  EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(IID_IPlain)));
  EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(CLSID_Shape)));

  // Without a help folder, the module's own folder serves.
  ASSERT_EQ(RegisterTypeLib(lib_.get(), path_.c_str(), nullptr), S_OK);
  std::string folder = SAMPLE_MODULE;
  EXPECT_EQ(Value(kLibKey + u"\\2.1\\HELPDIR"), folder.substr(0, folder.rfind('/')));
  EXPECT_EQ(RegisterTypeLib(nullptr, path_.c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(lib_.get(), nullptr, nullptr), E_INVALIDARG);
}

TEST_F(Registration, LoadRegTypeLibFindsTheVersionAndLocaleAsked) {
  EXPECT_EQ(LoadedGuid(2, 1, 0x0409, TYPE_E_LIBNOTREGISTERED), GUID_NULL);
  ASSERT_EQ(RegisterTypeLib(lib_.get(), path_.c_str(), nullptr), S_OK);
  EXPECT_EQ(LoadedGuid(2, 1, 0x0409, S_OK), LIBID_SampleLib);
  EXPECT_EQ(LoadedGuid(2, 1, 0, S_OK), LIBID_SampleLib);       // neutral finds the one registered
  EXPECT_EQ(LoadedGuid(2, 0, 0x0809, S_OK), LIBID_SampleLib);  // a newer minor and the primary language do
  EXPECT_EQ(LoadedGuid(2, 2, 0x0409, TYPE_E_LIBNOTREGISTERED), GUID_NULL);
  EXPECT_EQ(LoadedGuid(1, 1, 0x0409, TYPE_E_LIBNOTREGISTERED), GUID_NULL);
  kocom::ComPtr<ITypeLib> other;
  EXPECT_EQ(LoadRegTypeLib(IID_IShape, 2, 1, 0, other.put()), TYPE_E_LIBNOTREGISTERED);
  // A registration whose file has gone fails as loading that file does.
  SetValue(kLibKey + u"\\2.1\\409\\win64", u"/nonexistent/sample.so");
  EXPECT_EQ(LoadedGuid(2, 1, 0x0409, TYPE_E_CANTLOADLIBRARY), GUID_NULL);
}

TEST_F(Registration, UnregisterRemovesExactlyWhatItWrote) {
  ASSERT_EQ(RegisterTypeLib(lib_.get(), path_.c_str(), nullptr), S_OK);
  // Neighbours: another version of the library, and an interface of another library.
  SetValue(kLibKey + u"\\1.0\\0\\win64", u"/old/sample.so");
  const std::u16string foreign = u"Interface\\{11111111-2222-3333-4444-555555555555}";
  SetValue(foreign, u"IForeign");
  SetValue(foreign + u"\\TypeLib", u"{99999999-2222-3333-4444-555555555555}");
  SetValue(foreign + u"\\TypeLib", u"2.1", u"Version");

  ASSERT_EQ(UnRegisterTypeLib(LIBID_SampleLib, 2, 1, 0x0409, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(kLibKey + u"\\2.1"));
  for (const GUID& iid : {DIID__IShapeEvents, IID_IShapeBase, IID_IShape})
    EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(iid)));
  EXPECT_EQ(Value(kLibKey + u"\\1.0\\0\\win64"), "/old/sample.so");
  EXPECT_EQ(Value(foreign), "IForeign");
  EXPECT_EQ(LoadedGuid(2, 1, 0x0409, TYPE_E_LIBNOTREGISTERED), GUID_NULL);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_SampleLib, 2, 1, 0x0409, SYS_WIN64), TYPE_E_REGISTRYACCESS);

  // The last version gone, the library's key goes; the roots stay.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_SampleLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(kLibKey));
  EXPECT_TRUE(KeyExists(u"TypeLib"));
  EXPECT_TRUE(KeyExists(u"Interface"));
}

TEST_F(Registration, AnotherLocaleKeepsTheVersion) {
  ASSERT_EQ(RegisterTypeLib(lib_.get(), path_.c_str(), nullptr), S_OK);
  SetValue(kLibKey + u"\\2.1\\407\\win64", u"/de/sample.so");
  ASSERT_EQ(UnRegisterTypeLib(LIBID_SampleLib, 2, 1, 0x0409, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(kLibKey + u"\\2.1\\409"));
  EXPECT_EQ(Value(kLibKey + u"\\2.1\\407\\win64"), "/de/sample.so");
  EXPECT_EQ(Value(kLibKey + u"\\2.1\\FLAGS"), "0");
}

}  // namespace

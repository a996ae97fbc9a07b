#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ModuleReleaseCheck.h"
#include "TempDir.h"

namespace demuxtest {

// Every test ends with each loaded module unloadable: no object or lock left behind.
static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();
namespace {

class RegistryEnvironment : public ::testing::Environment {
 public:
  RegistryEnvironment() {
    setenv("KOCOM_REGISTRY", dir_.file("registry").c_str(), 1);
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  kotest::TempDir dir_;
};

RegistryEnvironment* Env() {
  // Registered once, before main runs any test; gtest owns and deletes it.
  static RegistryEnvironment* env =
      static_cast<RegistryEnvironment*>(::testing::AddGlobalTestEnvironment(new RegistryEnvironment));
  return env;
}
const bool kRegistered = (Env(), true);

std::u16string ClsidKey(REFCLSID clsid) {
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return u"CLSID\\" + std::u16string(text);
}

void SetDefault(const std::u16string& key, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(k);
}

}  // namespace

const std::string& TempDir() { return Env()->dir(); }

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void WriteProgId(REFCLSID clsid, const char16_t* progId) {
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  SetDefault(ClsidKey(clsid) + u"\\ProgID", progId);
  SetDefault(std::u16string(progId) + u"\\CLSID", text);
}

void DeleteProgId(REFCLSID clsid, const char16_t* progId) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (ClsidKey(clsid) + u"\\ProgID").c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
}

HRESULT RegisterModule(const std::string& path) {
  HMODULE m = LoadLibraryW(Wide(path).c_str());
  if (!m) return E_FAIL;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

}  // namespace demuxtest

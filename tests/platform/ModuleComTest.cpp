/*
 * Tests loading modules and creating COM objects from them through class entries in the registry.
 * The fixture points KOCOM_REGISTRY and KOTEST_DLLMAIN_LOG at files in a temporary folder, so a
 * test controls which module a class resolves to and can read from the log when DllMain ran. Tests
 * write a registration, call the loader or the creation functions, then check the result code and
 * often the log. Live objects keep a module loaded, so the order of releases and unload calls
 * matters.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Process.h"
#include "TempDir.h"
#include "TestModule.h"

using kotest::TempDir;
using kotest::wide;

namespace {

// A log that was never created reads as an empty string, the same as an empty one.
std::string lines(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The loader reports modules by their resolved path, so expected names and lengths are taken from
// this and not from KOTEST_MODULE as spelled.
std::string canonicalModule() { return std::filesystem::canonical(KOTEST_MODULE).string(); }

// A private store and DllMain log per test.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KOCOM_REGISTRY", dir_.file("registry").c_str(), 1);
    log_ = dir_.file("dllmain.log");
    setenv("KOTEST_DLLMAIN_LOG", log_.c_str(), 1);
    // A refusal flag inherited from the environment would make the module loads of a test fail.
    unsetenv("KOTEST_DLLMAIN_FAIL");
  }
  void TearDown() override { unsetenv("KOTEST_DLLMAIN_LOG"); }

  // Creates the key when it is missing and overwrites its default value otherwise. A failed
  // ASSERT_EQ leaves only this helper; the calling test goes on.
  static void setDefault(const std::u16string& key, const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: a path of 10 characters is passed as 22.
    ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static std::u16string clsidKey() {
    OLECHAR s[39];
    StringFromGUID2(CLSID_TestValue, s, 39);
    return u"CLSID\\" + std::u16string(s);
  }
  // A second call replaces the path, which is how tests point the class at another module.
  static void registerAt(const std::string& modulePath) {
    setDefault(clsidKey() + u"\\InprocServer32", wide(modulePath));
  }

  TempDir dir_;
  std::string log_;
};

TEST_F(Modules, LoadedOncePerPathWithAttachAndDetach) {
  std::string canonical = canonicalModule();
  // The module logs the length of its own path, so a match shows that DllMain could already look
  // up its file name.
  std::string len = std::to_string(canonical.size());
  HMODULE a = LoadLibraryW(wide(KOTEST_MODULE).c_str());
  ASSERT_NE(a, nullptr) << KoGetLastLoadError();
  // Another spelling of the same file: through "..", and through a symbolic link.
  std::string parent = std::filesystem::path(canonical).parent_path().string();
  // For /a/b/m.so this gives /a/b/../b/m.so.
  std::string dotted = parent + "/../" + std::filesystem::path(parent).filename().string() + "/" +
                       std::filesystem::path(canonical).filename().string();
  std::filesystem::create_symlink(canonical, dir_.file("link.so"));
  HMODULE b = LoadLibraryW(wide(dotted).c_str());
  HMODULE c = LoadLibraryW(wide(dir_.file("link.so")).c_str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(lines(log_), "attach " + len + "\n") << "DllMain once, and it could name its own file";

  WCHAR path[1024];
  EXPECT_EQ(GetModuleFileNameW(a, path, 1024), canonical.size());
  EXPECT_EQ(std::u16string(path), wide(canonical));
  // Too small: cut to the buffer including the terminator.
  DWORD size = static_cast<DWORD>(canonical.size());
  // The buffer is one short: a path of 20 characters gets a buffer of 20, which holds 19 and the
  // terminator. The return value is then the buffer size, so only the last error tells truncation
  // from success.
  EXPECT_EQ(GetModuleFileNameW(a, path, size), size);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(path), wide(canonical.substr(0, size - 1)));

  EXPECT_NE(GetProcAddress(a, "DllGetClassObject"), nullptr);
  EXPECT_EQ(GetProcAddress(a, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(a, "SysAllocString"), nullptr) << "an export of a dependency is not the module's";

  // The three loads returned one handle with three references, so the module has to survive two
  // frees and detach on the third.
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(lines(log_), "attach " + len + "\n") << "still loaded once";
  EXPECT_TRUE(FreeLibrary(c));
  EXPECT_EQ(lines(log_), "attach " + len + "\ndetach " + len + "\n");
  EXPECT_FALSE(FreeLibrary(c)) << "handle gone with the last reference";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetModuleFileNameW(c, path, 1024), 0u);
}

TEST_F(Modules, FreeLibraryDuringExitLeavesTheModuleAlone) {
  // Runs in a process of its own, because the case is a FreeLibrary made by a static destructor
  // while that process exits.
  auto r = kotest::RunMerged({KOTEST_HELPER, "free-at-exit", KOTEST_MODULE});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(lines(log_), "attach " + std::to_string(canonicalModule().size()) + "\n")
      << "no DllMain into a module whose statics are gone";
}

TEST_F(Modules, LoadFailures) {
  // Clears any code left by an earlier call, so that the one checked next comes from this load.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(wide(dir_.file("missing.so")).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // This file exists but cannot be loaded, which has to give a different error from a missing
  // file.
  std::ofstream(dir_.file("text.so")) << "not a module";
  EXPECT_EQ(LoadLibraryW(wide(dir_.file("text.so")).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_STRNE(KoGetLastLoadError(), "");

  setenv("KOTEST_DLLMAIN_FAIL", "1", 1);
  EXPECT_EQ(LoadLibraryW(wide(KOTEST_MODULE).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  unsetenv("KOTEST_DLLMAIN_FAIL");
  // The refused load left nothing behind: the next one attaches afresh.
  HMODULE m = LoadLibraryW(wide(KOTEST_MODULE).c_str());
  ASSERT_NE(m, nullptr);
  // The log starts with the refused load, and a later line must show the attach of the second one.
  EXPECT_EQ(lines(log_).substr(0, 7), "refuse ");
  EXPECT_NE(lines(log_).find("\nattach "), std::string::npos);
  FreeLibrary(m);
}

TEST_F(Modules, CreateThroughTheRegistryUntilUnregistered) {
  registerAt(KOTEST_MODULE);
  kocom::ComPtr<ITestValue> obj;
  // No CoInitializeEx on this thread: creation works regardless.
  ASSERT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid, obj.put_void()), S_OK);
  LONG v = 0;
  EXPECT_EQ(obj->GetValue(&v), S_OK);
  EXPECT_EQ(v, kTestValue);

  kocom::ComPtr<IClassFactory> factory;
  EXPECT_EQ(CoGetClassObject(CLSID_TestValue, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.put_void()), S_OK);
  // Not null beforehand, so the check for nullptr shows that the failed call cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG)
      << "only in-process servers exist";
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  // Modules stay while objects live, and go once DllCanUnloadNow has agreed twice, the
  // unload delay apart.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(lines(log_).find("detach"), std::string::npos);
  obj = nullptr;
  factory = nullptr;
  CoFreeUnusedLibraries();  // the default delay is long: the first answer only starts it
  // A delay no stall of this thread can outlast, so "not yet" holds however loaded the machine.
  CoFreeUnusedLibrariesEx(60000, 0);
  EXPECT_EQ(lines(log_).find("detach"), std::string::npos) << "unloaded before the delay passed";
  // 120 ms is longer than the 100 ms asked for next, and the wait counts from the first answer
  // above, so this call may unload.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  CoFreeUnusedLibrariesEx(100, 0);
  EXPECT_NE(lines(log_).find("detach"), std::string::npos);

  // The class was created successfully before, so a lookup remembered from then would show up here
  // as a success.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey().c_str()), ERROR_SUCCESS);
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid, obj.put_void()),
            REGDB_E_CLASSNOTREG);
  // A class key that has no InprocServer32 subkey counts as not registered, just like a missing
  // one.
  setDefault(clsidKey(), u"class without a server");
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid, obj.put_void()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(Modules, RepeatedCreationFollowsRegistryChanges) {
  registerAt(KOTEST_MODULE);
  kocom::ComPtr<ITestValue> obj;
  // Created several times, so that anything kept from earlier calls is in play when the
  // registration changes below.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid, obj.put_void()), S_OK);
  // The module stays loaded (an object is alive), yet the registry has the last word.
  registerAt(KOTEST_NOEXPORT_MODULE);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_ERRORINDLL);
  registerAt(KOTEST_MODULE);
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  // Removed by another process.
  auto r = kotest::RunMerged(
      {KOTEST_HELPER, "set", "CLSID\\{0B6C7E52-8F14-4A9D-A237-5E610C9B3348}\\InprocServer32", "@", ""});
  // The helper's arguments spell the class id out, so they must stay equal to CLSID_TestValue. If
  // the helper failed, the next check would say nothing about noticing its change.
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  // The object goes first, since a module with a live object is not unloaded.
  obj = nullptr;
  CoFreeUnusedLibrariesEx(0, 0);
}

// Separates two failures: a registered file that does not exist, and one that loads but lacks
// DllGetClassObject. Neither may be reported as an unregistered class.
TEST_F(Modules, BrokenRegistrations) {
  registerAt(dir_.file("gone.so"));
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
  registerAt(KOTEST_NOEXPORT_MODULE);
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_ERRORINDLL);
  EXPECT_EQ(p, nullptr);
}

TEST_F(Modules, ProgIdLookups) {
  registerAt(KOTEST_MODULE);
  OLECHAR clsidText[39];
  StringFromGUID2(CLSID_TestValue, clsidText, 39);
  // Both directions are written separately: the class key names the ProgID, and the ProgID key
  // names the class. The name without a version has no CLSID of its own here and reaches the class
  // through CurVer.
  setDefault(clsidKey() + u"\\ProgID", kTestProgId);
  setDefault(std::u16string(kTestProgId) + u"\\CLSID", clsidText);
  setDefault(u"KoTest.Value\\CurVer", kTestProgId);

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestValue, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), kTestProgId);
  CoTaskMemFree(progId);

  CLSID c{};
  // Key names ignore case, so this spelling has to find the class too.
  EXPECT_EQ(CLSIDFromProgID(u"koTEST.value.1", &c), S_OK);
  EXPECT_EQ(c, CLSID_TestValue);
  // Reset, or the result of the previous lookup would satisfy the next check.
  c = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(u"KoTest.Value", &c), S_OK) << "through CurVer";
  EXPECT_EQ(c, CLSID_TestValue);
  c = GUID_NULL;
  // CLSIDFromString takes a ProgID as well as the braced form.
  EXPECT_EQ(CLSIDFromString(kTestProgId, &c), S_OK);
  EXPECT_EQ(c, CLSID_TestValue);

  EXPECT_EQ(CLSIDFromProgID(u"No.Such.1", &c), CO_E_CLASSSTRING);
  EXPECT_EQ(c, GUID_NULL);
  EXPECT_EQ(CLSIDFromString(u"No.Such.1", &c), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(kTestProgId, nullptr), E_POINTER);
  // progId still holds the pointer freed above, so nullptr afterwards shows that the call cleared
  // it.
  EXPECT_EQ(ProgIDFromCLSID(IID_IDispatch, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestValue, nullptr), E_POINTER);
}

TEST_F(Modules, RegsvrToolRegistersAndUnregisters) {
  // The tool writes the registration from another process, and creation in this one has to pick it
  // up.
  auto r = kotest::RunMerged({KOTEST_REGSVR, KOTEST_MODULE});
  ASSERT_EQ(r.code, 0) << r.output;
  kocom::ComPtr<ITestValue> obj;
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid, obj.put_void()), S_OK);
  obj = nullptr;

  r = kotest::RunMerged({KOTEST_REGSVR, "-u", KOTEST_MODULE});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(CoCreateInstance(CLSID_TestValue, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid, obj.put_void()),
            REGDB_E_CLASSNOTREG);

  // A missing file, a module without the needed exports and a call without arguments must each
  // fail with an exit code and a message.
  for (std::vector<std::string> bad : {std::vector<std::string>{KOTEST_REGSVR, dir_.file("missing.so")},
                                       {KOTEST_REGSVR, KOTEST_NOEXPORT_MODULE},
                                       {KOTEST_REGSVR}}) {
    r = kotest::RunMerged(bad);
    EXPECT_NE(r.code, 0) << r.output;
    EXPECT_FALSE(r.output.empty());
  }
}

}  // namespace

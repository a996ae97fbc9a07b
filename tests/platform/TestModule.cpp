// Test server: DllMain logs to the file named by KOTEST_DLLMAIN_LOG and refuses to attach when
// KOTEST_DLLMAIN_FAIL is set; DllRegisterServer writes the class's keys with the module's path.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestModule.h"

namespace {

// Counts live TestValue objects plus outstanding LockServer calls. The module may be unloaded only
// at zero, so each increment needs its matching decrement.
std::atomic<LONG> g_locks{0};
// Filled in by DllMain on attach. Both logLine and DllRegisterServer pass it on to find the
// module's path.
HINSTANCE g_instance = nullptr;

class TestValue final : public ITestValue {
 public:
  TestValue() { ++g_locks; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != ITestValue::iid) return E_NOINTERFACE;
    *ppv = static_cast<ITestValue*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is kept in a local because the object, and refs_ with it, is gone after the delete.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override {
    if (!value) return E_POINTER;
    *value = kTestValue;
    return S_OK;
  }

 private:
  // Private, so that the object can end only through Release and the module count drops exactly
  // once for each object.
  ~TestValue() { --g_locks; }
  // Starts at 1, a reference held by the creator, which CreateInstance gives up.
  std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // A static object: the module lock count, not this count, keeps the module loaded.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused before anything is allocated, with *ppv already null.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* obj = new TestValue;
    HRESULT hr = obj->QueryInterface(riid, ppv);
    // Gives up the creator's reference. After a successful query the count goes 1, 2, 1 and the
    // caller owns the object. After a failed one it goes from 1 to 0, so the object deletes itself
    // and nothing leaks.
    obj->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};
Factory g_factory;

void logLine(const char* what) {
  const char* log = std::getenv("KOTEST_DLLMAIN_LOG");
  if (!log) return;
  // Also proves the module's own handle names its file while DllMain runs.
  WCHAR path[1024];
  DWORD n = GetModuleFileNameW(g_instance, path, 1024);
  // Append mode lets attach and detach lines collect in one file, and closing it each time puts
  // the line on disk at once. A line holds the event and the path length, such as "attach 42".
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %lu\n", what, static_cast<unsigned long>(n));
    std::fclose(f);
  }
}

std::u16string clsidKey() {
  OLECHAR text[39];
  StringFromGUID2(CLSID_TestValue, text, 39);
  return u"CLSID\\" + std::u16string(text);
}

// Writes the key's default value, making the key if needed, and returns the first error. The key
// is closed even when the write fails.
LSTATUS setDefault(const std::u16string& key, const std::u16string& value) {
  HKEY k = nullptr;
  LSTATUS e = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (e) return e;
  e = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(k);
  return e;
}

}  // namespace

extern "C" KOCOM_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Must come before any logLine call, which looks up the path through this handle.
    g_instance = instance;
    if (std::getenv("KOTEST_DLLMAIN_FAIL")) {
      logLine("refuse");
      // Returning FALSE on attach makes the load itself fail.
      return FALSE;
    }
    logLine("attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    logLine("detach");
  }
  return TRUE;
}

extern "C" KOCOM_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_TestValue) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory checks the interface: anything but IUnknown or IClassFactory gives E_NOINTERFACE.
  return g_factory.QueryInterface(riid, ppv);
}

extern "C" KOCOM_API HRESULT DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }

extern "C" KOCOM_API HRESULT DllRegisterServer() {
  WCHAR path[1024];
  DWORD n = GetModuleFileNameW(g_instance, path, 1024);
  // Zero means failure, and a length that fills the buffer means a cut-off path, which must not be
  // registered.
  if (n == 0 || n >= 1024) return E_FAIL;
  OLECHAR clsid[39];
  StringFromGUID2(CLSID_TestValue, clsid, 39);
  // Each write runs only if the one before succeeded, so e keeps the first error. Keys already
  // written then stay in place.
  LSTATUS e = setDefault(clsidKey() + u"\\InprocServer32", path);
  if (!e) e = setDefault(clsidKey() + u"\\ProgID", kTestProgId);
  if (!e) e = setDefault(std::u16string(kTestProgId) + u"\\CLSID", clsid);
  return HRESULT_FROM_WIN32(e);
}

extern "C" KOCOM_API HRESULT DllUnregisterServer() {
  // Both trees are deleted even if the first deletion fails. A missing key counts as success, so
  // unregistering twice works, and the first real error is the one returned.
  LSTATUS e = RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey().c_str());
  LSTATUS e2 = RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestProgId);
  if (e == ERROR_FILE_NOT_FOUND) e = ERROR_SUCCESS;
  if (e2 == ERROR_FILE_NOT_FOUND) e2 = ERROR_SUCCESS;
  return HRESULT_FROM_WIN32(e ? e : e2);
}

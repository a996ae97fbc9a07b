// Object creation through the registry, and ProgID lookups. Only in-process servers exist
// here. Creation works whether or not the thread called CoInitializeEx.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "RegistryStore.h"
#include "Unicode.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/combase.h"
#include "kocom/winbase.h"
#include "kocom/winreg.h"

using namespace kocom::detail;

namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Where a class was found, valid while the registry store is unchanged and COM still holds
// the module. Spares the registry walk and module lookup on every creation.
struct KnownClass {
  uint64_t generation;
  HMODULE module;
  DllGetClassObjectFn getClassObject;
};

using Clock = std::chrono::steady_clock;

// A module COM loaded, with the one reference COM holds on it.
struct LoadedModule {
  DllCanUnloadNowFn canUnload = nullptr;
  unsigned inFlight = 0;  // calls into DllGetClassObject or a class factory under way
  uint64_t uses = 0;      // creations begun: one between two questions voids the answers
  // The first of two S_OK answers to DllCanUnloadNow with no creation since.
  bool idle = false;
  uint64_t usesWhenIdle = 0;
  Clock::time_point idleSince;
};

struct ComModules {
  std::mutex lock;
  std::map<HMODULE, LoadedModule> loaded;
  std::map<CLSID, KnownClass, GuidLess> classes;
  std::mutex freeing;  // one unloading pass at a time: a pass calls into modules it may free
};
ComModules& comModules() {
  static ComModules* m = new ComModules;
  return *m;
}

// Marks a call into a loaded module under way; the module stays mapped until release().
class ModuleHold {
 public:
  ModuleHold() = default;
  ModuleHold(const ModuleHold&) = delete;
  ModuleHold& operator=(const ModuleHold&) = delete;
  ~ModuleHold() { release(); }
  // Under comModules().lock, with the module in the loaded table.
  void take(HMODULE module, LoadedModule& m) {
    module_ = module;
    ++m.inFlight;
    ++m.uses;
  }
  void release() {
    if (!module_) return;
    ComModules& cm = comModules();
    std::lock_guard<std::mutex> g(cm.lock);
    if (auto it = cm.loaded.find(module_); it != cm.loaded.end()) --it->second.inFlight;
    module_ = nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

// Default string value of HKCR\<path>, REG_EXPAND_SZ expanded; ERROR_FILE_NOT_FOUND when the
// key or value is absent.
LSTATUS readDefault(const std::u16string& path, std::u16string& out) {
  std::u16string value;
  DWORD type = 0;
  LSTATUS err = readDefaultString(path, value, type);
  if (err != ERROR_SUCCESS) return err;
  if (type == REG_EXPAND_SZ) {  // %NAME% from the environment
    std::u16string expanded;
    size_t i = 0;
    while (i < value.size()) {
      size_t end = value[i] == u'%' ? value.find(u'%', i + 1) : std::u16string::npos;
      std::string name;
      const char* env = nullptr;
      if (end != std::u16string::npos && toUtf8(value.substr(i + 1, end - i - 1), name) &&
          (env = getenv(name.c_str()))) {
        expanded += fromUtf8(env);
        i = end + 1;
      } else {
        expanded += value[i++];
      }
    }
    value = expanded;
  }
  out = value;
  return ERROR_SUCCESS;
}

HRESULT registryFailure(LSTATUS err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_KEY_DELETED ? REGDB_E_CLASSNOTREG : REGDB_E_READREGDB;
}

std::u16string clsidKey(REFCLSID clsid) {
  OLECHAR text[39];
  StringFromGUID2(clsid, text, 39);
  return u"CLSID\\" + std::u16string(text);
}

}  // namespace

namespace {

// CoGetClassObject, with the module held until `hold` is released: a module is never unmapped
// under DllGetClassObject, nor under the caller's use of the class object.
HRESULT getClassObject(REFCLSID rclsid, DWORD clsContext, REFIID riid, void** ppv, ModuleHold& hold) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsContext == 0) return E_INVALIDARG;
  try {
    if (!(clsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    ComModules& cm = comModules();
    uint64_t generation = 0;
    bool storeReadable = RegistryStore::instance().generation(generation) == ERROR_SUCCESS;
    if (storeReadable) {
      DllGetClassObjectFn known = nullptr;
      {
        std::lock_guard<std::mutex> g(cm.lock);
        auto it = cm.classes.find(rclsid);
        if (it != cm.classes.end() && it->second.generation == generation) {
          if (auto m = cm.loaded.find(it->second.module); m != cm.loaded.end()) {
            hold.take(m->first, m->second);
            known = it->second.getClassObject;
          }
        }
      }
      if (known) return known(rclsid, riid, ppv);
    }
    std::u16string path;
    LSTATUS err = readDefault(clsidKey(rclsid) + u"\\InprocServer32", path);
    if (err != ERROR_SUCCESS) return registryFailure(err);
    if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
    if (path.empty()) return REGDB_E_CLASSNOTREG;

    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
      DWORD e = GetLastError();
      return e == ERROR_MOD_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? CO_E_DLLNOTFOUND
                                                                                                : CO_E_ERRORINDLL;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
      FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
    bool fresh;
    {
      std::lock_guard<std::mutex> g(cm.lock);
      auto [it, added] = cm.loaded.try_emplace(module);
      fresh = added;
      if (fresh) it->second.canUnload = canUnload;
      hold.take(module, it->second);
      // The generation was taken before the registry was read: a change in between only
      // makes the entry stale sooner.
      if (storeReadable) cm.classes[rclsid] = KnownClass{generation, module, getClassObject};
    }
    // COM already holds its reference on a module it loaded before. FreeLibrary runs outside
    // COM's lock: a detaching module may call back into COM.
    if (!fresh) FreeLibrary(module);
    // No lock is held here: a class object may create further objects through this call.
    return getClassObject(rclsid, riid, ppv);
  } catch (...) {
    *ppv = nullptr;
    return E_UNEXPECTED;
  }
}

// One question to every module COM loaded. A module goes once it has said S_OK twice, at least
// `delay` apart, with no creation begun in between; the caller holds cm.freeing.
void freePass(ComModules& cm, Clock::duration delay) {
  std::vector<std::pair<HMODULE, DllCanUnloadNowFn>> candidates;
  {
    std::lock_guard<std::mutex> g(cm.lock);
    for (auto& [module, m] : cm.loaded)
      if (m.canUnload && m.inFlight == 0) candidates.emplace_back(module, m.canUnload);
  }
  for (auto [module, canUnload] : candidates) {
    uint64_t usesBefore;
    {
      std::lock_guard<std::mutex> g(cm.lock);
      usesBefore = cm.loaded.at(module).uses;
    }
    HRESULT hr;
    try {
      hr = canUnload();
    } catch (...) {
      hr = S_FALSE;
    }
    bool unload = false;
    {
      std::lock_guard<std::mutex> g(cm.lock);
      LoadedModule& m = cm.loaded.at(module);  // only a pass erases, and passes take turns
      const Clock::time_point now = Clock::now();
      if (hr != S_OK || m.inFlight > 0 || m.uses != usesBefore) {
        m.idle = false;
      } else if (!m.idle || m.usesWhenIdle != m.uses) {
        m.idle = true;
        m.usesWhenIdle = m.uses;
        m.idleSince = now;
      } else if (now - m.idleSince >= delay) {
        unload = true;
        cm.loaded.erase(module);
        // A later module may get the same HMODULE: nothing may point into this one.
        for (auto it = cm.classes.begin(); it != cm.classes.end();)
          it = it->second.module == module ? cm.classes.erase(it) : std::next(it);
      }
    }
    if (unload) FreeLibrary(module);
  }
}

}  // namespace

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD clsContext, void* serverInfo, REFIID riid, void** ppv) {
  // The class object handed out keeps its module loaded itself (DllCanUnloadNow counts it).
  ModuleHold hold;
  return getClassObject(rclsid, clsContext, riid, ppv, hold);
}

STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ModuleHold hold;  // released after the factory: its Release runs module code too
  kocom::ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(rclsid, clsContext, IID_IClassFactory, factory.put_void(), hold);
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  try {
    hr = factory->CreateInstance(outer, riid, ppv);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

STDAPI_(void) CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved) {
  (void)reserved;
  ComModules& cm = comModules();
  const Clock::duration delay = unloadDelay == INFINITE ? std::chrono::milliseconds(KOCOM_DEFAULT_UNLOAD_DELAY_MS)
                                                        : std::chrono::milliseconds(unloadDelay);
  try {
    std::lock_guard<std::mutex> g(cm.freeing);
    freePass(cm, delay);
    if (unloadDelay == 0) freePass(cm, delay);  // no delay: the second answer is asked at once
  } catch (...) {
    // Out of memory: the modules stay, which is always safe.
  }
}

STDAPI_(void) CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(INFINITE, 0); }

STDAPI CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  if (!progId || !*progId) return E_INVALIDARG;
  try {
    std::u16string text;
    LSTATUS err = readDefault(std::u16string(progId) + u"\\CLSID", text);
    if (err == ERROR_FILE_NOT_FOUND) {
      // A version-independent ProgID without its own CLSID names its current version.
      std::u16string current;
      if (readDefault(std::u16string(progId) + u"\\CurVer", current) == ERROR_SUCCESS && !current.empty() &&
          !equalNoCase(current, progId))
        err = readDefault(current + u"\\CLSID", text);
    }
    if (err != ERROR_SUCCESS) return err == ERROR_FILE_NOT_FOUND ? CO_E_CLASSSTRING : REGDB_E_READREGDB;
    CLSID parsed;
    if (text.empty() || text[0] != u'{' || FAILED(IIDFromString(text.c_str(), &parsed))) return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_POINTER;
  *progId = nullptr;
  try {
    std::u16string text;
    LSTATUS err = readDefault(clsidKey(clsid) + u"\\ProgID", text);
    if (err != ERROR_SUCCESS) return registryFailure(err);
    if (text.empty()) return REGDB_E_CLASSNOTREG;
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    *progId = out;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

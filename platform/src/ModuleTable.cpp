// Modules are loaded with RTLD_NOW | RTLD_LOCAL, once per canonical path, with a load count.
// The table's lock is recursive and held while DllMain runs, as the platform's loader lock is:
// a module may call LoadLibraryW or GetModuleFileNameW from its own DllMain.
//
// Unloading unmaps the module itself; the libraries it brought in (codecs and the like) stay
// loaded for the life of the process, so their one-time set-up is neither repeated nor lost.
//
// Once the process exits, FreeLibrary does nothing: a module's static objects may already be
// destroyed (exit runs them before the destructors of objects made earlier), so calling its
// DllMain or unmapping it then would run torn-down code.
#include "ModuleTable.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <vector>

#include "Unicode.h"
#include "kocom/resource.h"
#include "resource/ElfSection.h"

using namespace kocom::detail;

namespace {

struct Table {
  std::recursive_mutex lock;
  std::map<std::string, KoModule*> byPath;
  // Absolute names as callers gave them, once loaded: a module named again is found without
  // resolving its path (realpath costs a readlink per path component), as the platform finds a
  // module already loaded under the name asked for.
  std::map<std::string, KoModule*> byName;
  std::set<const KoModule*> live;
};
Table& table() {
  static Table* t = new Table;
  return *t;
}

thread_local std::string t_loadError;
std::atomic<bool> g_exiting{false};
// Registered after every fresh load, so it runs before that module's static destructors.
void markExiting() { g_exiting = true; }

// Keeps resident the libraries that came in with a module just loaded: they follow it in the
// loader's list. Other modules of the table are left alone, told apart by their link maps (no
// path resolving: that is a readlink per path component).
void pinDependencies(void* native, const Table& t) {
  link_map* lm = nullptr;
  if (dlinfo(native, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return;
  std::set<const link_map*> modules;
  for (const KoModule* m : t.live) {
    link_map* other = nullptr;
    if (m->native && dlinfo(m->native, RTLD_DI_LINKMAP, &other) == 0) modules.insert(other);
  }
  for (link_map* d = lm->l_next; d; d = d->l_next) {
    if (!d->l_name || !*d->l_name || modules.count(d)) continue;
    dlopen(d->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // never closed: resident for good
  }
}

using DllMainFn = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// A symbol of exactly this module, not of one of its dependencies.
void* ownSymbol(void* native, const char* name) {
  dlerror();
  void* sym = dlsym(native, name);
  if (!sym) return nullptr;
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info;
  if (dlinfo(native, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  if (!dladdr1(sym, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own) return nullptr;
  return sym;
}

bool callDllMain(KoModule* m, DWORD reason) {
  auto fn = reinterpret_cast<DllMainFn>(ownSymbol(m->native, "DllMain"));
  if (!fn) return true;  // a module without DllMain needs no notification
  try {
    return fn(reinterpret_cast<HINSTANCE>(m), reason, nullptr) != FALSE;
  } catch (...) {
    return false;
  }
}

bool looksLikeElf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  bool elf = ::read(fd, magic, 4) == 4 && std::memcmp(magic,
                                                      "\x7f"
                                                      "ELF",
                                                      4) == 0;
  ::close(fd);
  return elf;
}

void forgetNames(Table& t, const KoModule* m) {
  for (auto it = t.byName.begin(); it != t.byName.end();) it = it->second == m ? t.byName.erase(it) : std::next(it);
}

KoModule* lookup(HMODULE h) {
  Table& t = table();
  return t.live.count(h) ? h : nullptr;
}

}  // namespace

const kocom::detail::ResourceDirectory* KoModuleResources(HMODULE module) {
  using kocom::detail::ResourceDirectory;
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  // A loaded module's directory is its own exported table, trusted for the size it declares.
  auto fromImage = [](void* native) -> std::unique_ptr<ResourceDirectory> {
    auto* table = static_cast<const uint8_t*>(ownSymbol(native, KOCOM_RESOURCE_TABLE_SYMBOL));
    return table ? ResourceDirectory::Over(table, ResourceDirectory::DeclaredSize(table)) : nullptr;
  };
  if (!module) {
    static std::unique_ptr<ResourceDirectory>* program = [&] {
      void* self = dlopen(nullptr, RTLD_NOW);
      auto* d = new std::unique_ptr<ResourceDirectory>(self ? fromImage(self) : nullptr);
      if (self) dlclose(self);
      return d;
    }();
    return program->get();
  }
  KoModule* m = lookup(module);
  if (!m) return nullptr;
  if (!m->resourcesRead && m->native) m->resources = fromImage(m->native);
  m->resourcesRead = true;
  return m->resources.get();
}

void* KoModuleNativeHandle(HMODULE module) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  KoModule* m = lookup(module);
  return m ? m->native : nullptr;
}

STDAPI_(LPCSTR) KoGetLastLoadError() { return t_loadError.c_str(); }

namespace {

// The canonical path of the module `name` names. A bare name is searched for as the dynamic
// loader searches, so it comes back loaded (`native`); a path is only resolved. False (last
// error and load error set) when there is no such module.
bool ResolveModule(const std::string& name, std::string& canonical, void*& native) {
  char resolved[PATH_MAX];
  if (name.find('/') != std::string::npos) {
    if (!realpath(name.c_str(), resolved)) {
      t_loadError = name + ": " + strerror(errno);
      SetLastError(ERROR_MOD_NOT_FOUND);
      return false;
    }
    canonical = resolved;
    return true;
  }
  native = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!native) {
    const char* e = dlerror();
    t_loadError = e ? e : name;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  link_map* lm = nullptr;
  if (dlinfo(native, RTLD_DI_LINKMAP, &lm) != 0 || !lm->l_name || !realpath(lm->l_name, resolved)) {
    dlclose(native);
    native = nullptr;
    t_loadError = name + ": path of the loaded module unknown";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  canonical = resolved;
  return true;
}

// The record of a module just loaded, in the table and attached; null (unloaded, last error
// set) when its DllMain refuses. Called under the table's lock.
KoModule* AttachModule(Table& t, const std::string& canonical, void* native) {
  pinDependencies(native, t);
  atexit(markExiting);
  auto* m = new KoModule;
  m->path = canonical;
  m->widePath = fromUtf8(canonical);
  m->native = native;
  m->loadCount = 1;
  t.byPath.emplace(canonical, m);
  t.live.insert(m);
  if (!callDllMain(m, DLL_PROCESS_ATTACH)) {
    t.byPath.erase(canonical);
    forgetNames(t, m);
    t.live.erase(m);
    dlclose(native);
    delete m;
    t_loadError = canonical + ": DllMain refused to attach";
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return m;
}

}  // namespace

STDAPI_(HMODULE) LoadLibraryW(LPCWSTR fileName) {
  try {
    t_loadError.clear();
    if (!fileName || !*fileName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::string name;
    if (!toUtf8(fileName, name)) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    Table& t = table();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    if (auto it = t.byName.find(name); it != t.byName.end()) {
      ++it->second->loadCount;
      return it->second;
    }
    // Remembered under the name asked for once it is loaded, whichever way that happens.
    auto remember = [&](KoModule* m) {
      if (name.front() == '/') t.byName.emplace(name, m);
      return m;
    };

    std::string canonical;
    void* native = nullptr;
    if (!ResolveModule(name, canonical, native)) return nullptr;

    if (auto it = t.byPath.find(canonical); it != t.byPath.end()) {
      if (native) dlclose(native);  // the record keeps a single loader reference
      ++it->second->loadCount;
      return remember(it->second);
    }
    if (!native) native = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!native) {
      const char* e = dlerror();
      t_loadError = e ? e : canonical;
      // A file that is no module, or one whose dependencies or symbols are missing.
      SetLastError(looksLikeElf(canonical) ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
    KoModule* m = AttachModule(t, canonical, native);
    return m ? remember(m) : nullptr;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

STDAPI_(HMODULE) LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  constexpr DWORD kDataFile =
      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
  if (file || (flags & ~kDataFile)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags == 0) return LoadLibraryW(fileName);
  try {
    t_loadError.clear();
    std::string name;
    if (!fileName || !*fileName || !toUtf8(fileName, name)) {
      SetLastError(!fileName || !*fileName ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
      return nullptr;
    }
    // Read as it is named: no search, nothing mapped, nothing run.
    char resolved[PATH_MAX];
    if (!realpath(name.c_str(), resolved)) {
      t_loadError = name + ": " + strerror(errno);
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_MOD_NOT_FOUND : ERROR_ACCESS_DENIED);
      return nullptr;
    }
    if (!looksLikeElf(resolved)) {
      t_loadError = std::string(resolved) + ": not a module file";
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
    auto m = std::make_unique<KoModule>();
    m->path = resolved;
    m->widePath = fromUtf8(m->path);
    m->loadCount = 1;
    std::vector<uint8_t> section;
    if (kocom::detail::ReadElfSection(m->path, KOCOM_RESOURCE_SECTION, kocom::detail::ResourceDirectory::kMaxSize,
                                      section))
      m->resources = kocom::detail::ResourceDirectory::Own(std::move(section));
    m->resourcesRead = true;
    Table& t = table();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    t.live.insert(m.get());
    return m.release();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

STDAPI_(BOOL) FreeLibrary(HMODULE module) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  KoModule* m = lookup(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->native) {  // a data file: nothing was run, so nothing is torn down
    if (--m->loadCount == 0) {
      t.live.erase(m);
      delete m;
    }
    return TRUE;
  }
  if (g_exiting) return TRUE;
  if (--m->loadCount > 0) return TRUE;
  callDllMain(m, DLL_PROCESS_DETACH);  // its answer does not matter on detach
  t.byPath.erase(m->path);
  forgetNames(t, m);
  t.live.erase(m);
  dlclose(m->native);
  delete m;
  return TRUE;
}

STDAPI_(FARPROC) GetProcAddress(HMODULE module, LPCSTR procName) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  KoModule* m = lookup(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Exports by ordinal do not exist here, nor any in a file read as data.
  if (!m->native || !procName || (reinterpret_cast<uintptr_t>(procName) >> 16) == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* sym = ownSymbol(m->native, procName);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

STDAPI_(DWORD) GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  if (!module) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return 0;
    }
    path = fromUtf8(std::string_view(exe, static_cast<size_t>(n)));
  } else {
    Table& t = table();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    KoModule* m = lookup(module);
    if (!m) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = m->widePath;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    // Cut to size characters including the terminator, as the platform does.
    std::memcpy(fileName, path.data(), (size - 1) * sizeof(WCHAR));
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.data(), path.size() * sizeof(WCHAR));
  fileName[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

#include "ServerRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kotest {

namespace {

struct Key {
  HKEY h = nullptr;
  explicit Key(const std::u16string& path) {
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) h = nullptr;
  }
  ~Key() {
    if (h != nullptr) RegCloseKey(h);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

}  // namespace

std::u16string ModulePath(const std::string& module) {
  std::string path = std::string(KOTESSEL_BIN_DIR) + "/" + module;
  return std::u16string(path.begin(), path.end());
}

ServerRegistry::ServerRegistry() : dir_(std::in_place) {
  file_ = dir_->file("registry");
  if (const char* old = std::getenv("KOCOM_REGISTRY")) saved_ = old;
  setenv("KOCOM_REGISTRY", file_.c_str(), 1);
}

ServerRegistry::ServerRegistry(const std::string& file) : file_(file) {
  if (const char* old = std::getenv("KOCOM_REGISTRY")) saved_ = old;
  setenv("KOCOM_REGISTRY", file_.c_str(), 1);
}

ServerRegistry::~ServerRegistry() {
  if (!keepModules_)
    for (auto& [name, h] : modules_) FreeLibrary(h);
  if (saved_)
    setenv("KOCOM_REGISTRY", saved_->c_str(), 1);
  else
    unsetenv("KOCOM_REGISTRY");
}

HMODULE ServerRegistry::Module(const std::string& module) {
  auto it = modules_.find(module);
  if (it != modules_.end()) return it->second;
  HMODULE h = LoadLibraryW(ModulePath(module).c_str());
  if (h != nullptr) modules_[module] = h;
  return h;
}

FARPROC ServerRegistry::Export(const std::string& module, const char* name) {
  HMODULE h = Module(module);
  return h != nullptr ? GetProcAddress(h, name) : nullptr;
}

std::u16string ServerRegistry::LoadedPath(const std::string& module) {
  HMODULE h = Module(module);
  if (h == nullptr) return {};
  WCHAR path[4096];
  DWORD n = GetModuleFileNameW(h, path, 4096);
  return std::u16string(path, n);
}

HRESULT ServerRegistry::Register(const std::string& module) {
  auto fn = reinterpret_cast<HRESULT (*)()>(Export(module, "DllRegisterServer"));
  return fn != nullptr ? fn() : E_FAIL;
}

HRESULT ServerRegistry::Unregister(const std::string& module) {
  auto fn = reinterpret_cast<HRESULT (*)()>(Export(module, "DllUnregisterServer"));
  return fn != nullptr ? fn() : E_FAIL;
}

HRESULT ServerRegistry::RegisterAll() {
  HRESULT hr = Register("KoFramework.so");
  return FAILED(hr) ? hr : Register("KoTessel.so");
}

namespace {

// Owned by gtest, which deletes it after the last test.
class ProcessRegistryEnvironment : public ::testing::Environment {
 public:
  ServerRegistry registry;
};

}  // namespace

ServerRegistry& ProcessRegistry() {
  static ServerRegistry& registry = []() -> ServerRegistry& {
    auto* env = new ProcessRegistryEnvironment;
    ::testing::AddGlobalTestEnvironment(env);
    env->registry.keepModules_ = true;
    return env->registry;
  }();
  return registry;
}

bool RegKeyExists(const std::u16string& key) { return Key(key).h != nullptr; }

std::optional<std::u16string> RegValue(const std::u16string& key, const std::u16string& name) {
  Key k(key);
  if (k.h == nullptr) return std::nullopt;
  DWORD type = 0, size = 0;
  LPCWSTR valueName = name.empty() ? nullptr : name.c_str();
  if (RegQueryValueExW(k.h, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  if (RegQueryValueExW(k.h, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(size / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

namespace {

// Names produced by next(key, index, buffer, &length) until it fails, sorted.
template <class Next>
std::vector<std::u16string> EnumNames(const std::u16string& key, Next next) {
  std::vector<std::u16string> names;
  Key k(key);
  if (k.h == nullptr) return names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    DWORD n = 512;
    if (next(k.h, i, name, &n) != ERROR_SUCCESS) break;
    names.emplace_back(name, n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::u16string> RegSubkeys(const std::u16string& key) {
  return EnumNames(key, [](HKEY h, DWORD i, LPWSTR name, DWORD* n) {
    return RegEnumKeyExW(h, i, name, n, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::u16string> RegValueNames(const std::u16string& key) {
  return EnumNames(key, [](HKEY h, DWORD i, LPWSTR name, DWORD* n) {
    return RegEnumValueW(h, i, name, n, nullptr, nullptr, nullptr, nullptr);
  });
}

namespace {

void SetDefault(const std::u16string& key, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(k);
}

}  // namespace

void WriteProgId(REFCLSID clsid, const char16_t* progId) {
  const std::u16string clsidKey = u"CLSID\\" + GuidString(clsid);
  SetDefault(clsidKey + u"\\ProgID", progId);
  SetDefault(std::u16string(progId) + u"\\CLSID", GuidString(clsid));
}

void DeleteProgId(REFCLSID clsid, const char16_t* progId) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidString(clsid) + u"\\ProgID").c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
}

std::u16string GuidString(REFGUID guid) {
  WCHAR text[40];
  int n = StringFromGUID2(guid, text, 40);
  return n > 0 ? std::u16string(text, n - 1) : std::u16string();
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace kotest

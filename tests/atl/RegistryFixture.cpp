#include "RegistryFixture.h"

#include <cstdlib>
#include <map>
#include <memory>

#include "TempDir.h"

namespace atltest {

namespace {

// One registry file per test process, set before anything touches the registry.
class RegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<kotest::TempDir>();
    setenv("KOCOM_REGISTRY", dir_->file("registry").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<kotest::TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

void DumpKey(HKEY key, const std::string& indent, std::string& out) {
  std::map<std::string, std::string> values;
  for (DWORD i = 0;; ++i) {
    char16_t name[512];
    DWORD cch = 512, type = 0, cb = 4096;
    BYTE data[4096];
    if (RegEnumValueW(key, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
    std::string text;
    if (type == REG_SZ)
      text = "s '" + Narrow(std::u16string(reinterpret_cast<const char16_t*>(data), cb / 2).c_str()) + "'";
    else if (type == REG_DWORD)
      text = "d " + std::to_string(*reinterpret_cast<const DWORD*>(data));
    else
      text = "type " + std::to_string(type);
    values[cch ? Narrow(std::u16string_view(name, cch)) : "@"] = text;
  }
  for (auto& [n, v] : values) out += indent + "val " + n + " = " + v + "\n";
  std::map<std::string, std::u16string> keys;
  for (DWORD i = 0;; ++i) {
    char16_t name[512];
    DWORD cch = 512;
    if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    keys[Narrow(std::u16string_view(name, cch))] = std::u16string(name, cch);
  }
  for (auto& [n, wide] : keys) {
    out += indent + n + "\n";
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, wide.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      DumpKey(sub, indent + "  ", out);
      RegCloseKey(sub);
    }
  }
}

}  // namespace

std::string Narrow(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) {
    if (c == 0) break;
    r.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return r;
}

std::string Dump(const char16_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  std::string out = "[" + Narrow(path) + "]\n";
  DumpKey(key, "  ", out);
  RegCloseKey(key);
  return out;
}

std::string DumpAll() {
  std::string out;
  DumpKey(HKEY_CLASSES_ROOT, "", out);
  return out;
}

bool KeyExists(const char16_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string StringValue(const char16_t* path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  char16_t buf[1024] = {};
  DWORD type = 0, cb = sizeof(buf) - 2;
  LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return u"<missing>";
  if (type != REG_SZ) return u"<not a string>";
  return std::u16string(buf);
}

DWORD DwordValue(const char16_t* path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xDEADBEEF;
  DWORD v = 0, type = 0, cb = sizeof(v);
  LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
  RegCloseKey(key);
  return (s == ERROR_SUCCESS && type == REG_DWORD) ? v : 0xDEADBEEF;
}

void CreateKey(const char16_t* path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace atltest

// Second process for the multi-process registry tests. The store is the one KOCOM_REGISTRY names.
//   write-loop            create Loop\K<i>, then set Loop "counter" = i, for i = 0, 1, ... forever
//   register <prefix> <n> create Race\<prefix><i> with a value, i < n
//   get <key> <value>     print a REG_SZ value ("@" for the default), exit 1 when absent
//   set <key> <value> <text>
//   free-at-exit <module> load a module and leave its FreeLibrary to a static destructor
//   probe                 several reads and changes; exit 0 when every one was refused as corrupt
//   create <clsid> <key>  print the HRESULT of creating the class, then the status of creating
//                         HKCR\<key>
//   open <path> <r|w|rw> <share>  CreateFileW of an existing file (share: the FILE_SHARE_ bits as a
//                         number); exit 0 when it opened, else print the last error and exit 1
//   pause                 print "ready" and wait for a signal
//   as-nobody <module> <mode...>  the mode as the user "nobody", <module> loaded before (that user
//                         may not reach the build folder); exit 77 saying why when it cannot be
//                         that user
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kocom/kocom.h"

namespace {

std::u16string wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

LSTATUS setString(HKEY key, const std::u16string& name, const std::u16string& text) {
  return RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>((text.size() + 1) * 2));
}

std::u16string valueName(const char* arg) { return std::strcmp(arg, "@") == 0 ? u"" : wide(arg); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "as-nobody" && argc >= 4) {
    if (!LoadLibraryW(wide(argv[2]).c_str())) return 3;  // found again by this name, never freed
    const passwd* pw = getpwnam("nobody");
    if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
      std::printf("skip: cannot become the user nobody\n");
      return 77;
    }
    argv += 2;
    argc -= 2;
    mode = argv[1];
  }
  if (mode == "create" && argc == 4) {
    CLSID clsid;
    if (FAILED(CLSIDFromString(wide(argv[2]).c_str(), &clsid))) return 2;
    IUnknown* object = nullptr;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (object) object->Release();
    HKEY k = nullptr;
    LSTATUS e =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, wide(argv[3]).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (k) RegCloseKey(k);
    std::printf("create 0x%08X key %ld\n", static_cast<unsigned>(hr), static_cast<long>(e));
    return 0;
  }
  if (mode == "write-loop") {
    HKEY loop = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Loop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &loop, nullptr)) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    for (DWORD i = 0;; ++i) {
      HKEY k = nullptr;
      std::u16string name = u"K" + wide(std::to_string(i).c_str());
      if (RegCreateKeyExW(loop, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)) return 4;
      RegCloseKey(k);
      if (RegSetValueExW(loop, u"counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4)) return 5;
    }
  }
  if (mode == "register" && argc == 4) {
    int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      std::u16string key = u"Race\\" + wide(argv[2]) + wide(std::to_string(i).c_str());
      HKEY k = nullptr;
      if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr))
        return 3;
      LSTATUS e = setString(k, u"", key);
      RegCloseKey(k);
      if (e) return 4;
    }
    return 0;
  }
  if (mode == "pause") {
    std::printf("ready\n");
    std::fflush(stdout);
    pause();
    return 0;
  }
  if (mode == "open" && argc == 5) {
    const std::string access = argv[3];
    const DWORD want = (access.find('r') != std::string::npos ? GENERIC_READ : 0) |
                       (access.find('w') != std::string::npos ? GENERIC_WRITE : 0);
    std::string path = argv[2];
    HANDLE h = CreateFileW(std::u16string(path.begin(), path.end()).c_str(), want,
                           static_cast<DWORD>(std::atoi(argv[4])), nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("%u\n", static_cast<unsigned>(GetLastError()));
      return 1;
    }
    CloseHandle(h);
    return 0;
  }
  if (mode == "get" && argc == 4) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wide(argv[2]).c_str(), 0, KEY_READ, &k)) return 1;
    WCHAR buf[512];
    DWORD cb = sizeof buf, type = 0;
    std::u16string name = valueName(argv[3]);
    LSTATUS e =
        RegQueryValueExW(k, name.empty() ? nullptr : name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(k);
    if (e || type != REG_SZ) return 1;
    for (DWORD i = 0; i + 1 < cb / 2; ++i) std::putchar(buf[i] < 128 ? static_cast<char>(buf[i]) : '?');
    return 0;
  }
  if (mode == "free-at-exit" && argc == 3) {
    // Made before the module, so destroyed after the module's own statics at exit.
    struct Holder {
      HMODULE module = nullptr;
      ~Holder() {
        if (module) FreeLibrary(module);
      }
    };
    static Holder holder;
    holder.module = LoadLibraryW(wide(argv[2]).c_str());
    return holder.module ? 0 : 1;
  }
  if (mode == "probe") {
    int refused = 0;
    for (int i = 0; i < 3; ++i) {
      HKEY k = nullptr;
      refused += RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &k) == ERROR_REGISTRY_CORRUPT;
      refused += RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
                 ERROR_REGISTRY_CORRUPT;
    }
    return refused == 6 ? 0 : 1;
  }
  if (mode == "set" && argc == 5) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, wide(argv[2]).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr))
      return 1;
    LSTATUS e = setString(k, valueName(argv[3]), wide(argv[4]));
    RegCloseKey(k);
    return e ? 1 : 0;
  }
  return 2;
}

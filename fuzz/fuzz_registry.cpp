// A whole registry store file of any content, read through the registry calls a host makes:
// every key walked (depth and breadth capped), every value queried, and now and then one change
// saved, so the store is written back from what was parsed.
#include <cstdint>
#include <cstdlib>

#include "FuzzScratch.h"
#include "kocom/kocom.h"

using kotessel::fuzz::FuzzScratch;

namespace {

constexpr int kMaxDepth = 48;
constexpr DWORD kMaxChildren = 64;

void walk(HKEY key, int depth) {
  for (DWORD i = 0; i < kMaxChildren; ++i) {
    WCHAR name[256];
    DWORD type = 0, nameLen = 256, dataLen = 512;
    BYTE data[512];
    if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS) break;
    dataLen = 0;
    RegQueryValueExW(key, name, nullptr, &type, nullptr, &dataLen);
  }
  if (depth >= kMaxDepth) return;
  for (DWORD i = 0; i < kMaxChildren; ++i) {
    WCHAR name[256];
    DWORD nameLen = 256;
    if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      walk(child, depth + 1);
      RegCloseKey(child);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    return setenv("KOCOM_REGISTRY", (FuzzScratch::instance().folder() + "/registry").c_str(), 1) == 0;
  }();
  if (!ready) std::abort();
  FuzzScratch::instance().replace("registry", data, size);

  walk(HKEY_CLASSES_ROOT, 0);
  if (size % 8 == 0) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"FuzzKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      const DWORD one = 1;
      RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
      RegCloseKey(key);
    }
  }
  return 0;
}

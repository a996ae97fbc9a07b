#include "ClassRegistration.h"

#include <string>

#include "kocom/atl/Atl.h"

namespace kofw {
namespace {

LSTATUS WriteKey(const std::u16string& path, const std::u16string& value, const char16_t* name = nullptr,
                 const std::u16string* namedValue = nullptr) {
  HKEY key = nullptr;
  LSTATUS st = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                               nullptr, &key, nullptr);
  if (st != ERROR_SUCCESS) return st;
  st = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      DWORD((value.size() + 1) * sizeof(char16_t)));
  if (st == ERROR_SUCCESS && name)
    st = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(namedValue->c_str()),
                        DWORD((namedValue->size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return st;
}

LSTATUS RemoveTree(const std::u16string& path) {
  LSTATUS st = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND) st = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  return st == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : st;
}

}  // namespace

HRESULT UpdateClassRegistry(bool reg, REFCLSID clsid, LPCOLESTR className) {
  try {
    OLECHAR clsidText[40];
    if (StringFromGUID2(clsid, clsidText, 40) == 0) return E_FAIL;
    const std::u16string clsidKey = std::u16string(u"CLSID\\") + clsidText;
    const std::u16string progId = std::u16string(u"KoFramework.") + className + u".1";
    const std::u16string description = std::u16string(className) + u" Class";

    // Both keys are this class's alone: removed whole, and rewritten from scratch.
    LSTATUS st = RemoveTree(clsidKey);
    LSTATUS st2 = RemoveTree(progId);
    if (!reg) return HRESULT_FROM_WIN32(st != ERROR_SUCCESS ? st : st2);
    if (st != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st);
    if (st2 != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st2);

    OLECHAR path[4096];
    HINSTANCE self = kocom::atl::ThisModule().GetModuleInstance();
    DWORD n = self ? GetModuleFileNameW(self, path, 4096) : 0;
    if (n == 0 || n >= 4096) return E_UNEXPECTED;
    const std::u16string both = u"Both";
    for (LSTATUS s : {WriteKey(clsidKey, description), WriteKey(clsidKey + u"\\ProgID", progId),
                      WriteKey(clsidKey + u"\\InprocServer32", path, u"ThreadingModel", &both),
                      WriteKey(progId, description), WriteKey(progId + u"\\CLSID", clsidText)})
      if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kofw

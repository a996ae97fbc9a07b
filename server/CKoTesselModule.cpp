#include "CKoTesselModule.h"

#include "dvfile/CTessel.h"
#include "demux/CDVDemuxer.h"
#include "kocom/atl/Atl.h"
#include "kocom/typeinfo.h"
#include "kotessel/KoTessel.h"

namespace kotessel::server {

namespace {

KOCOM_BEGIN_OBJECT_MAP(ObjectMap)
KOCOM_OBJECT_ENTRY(CLSID_CDVDemuxer, demux::CDVDemuxer)
KOCOM_OBJECT_ENTRY(CLSID_CTessel, dvfile::CTessel)
KOCOM_END_OBJECT_MAP()

// Registration runs under the system default locale, whatever the calling thread had.
class ThreadLocaleScope {
 public:
  explicit ThreadLocaleScope(LCID locale) noexcept : m_saved(GetThreadLocale()) { SetThreadLocale(locale); }
  ~ThreadLocaleScope() { SetThreadLocale(m_saved); }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  LCID m_saved;
};

// TypeLib\{LIBID}\<major.minor>\0\<win32|win64>: the library's entry under the neutral locale.
kocom::OleString NeutralLocaleKey(const TLIBATTR& a) {
  WCHAR libid[40];
  if (StringFromGUID2(a.guid, libid, 40) == 0) return {};
  const OLECHAR* digits = OLESTR("0123456789abcdef");
  kocom::OleString v;
  for (WORD part : {a.wMajorVerNum, a.wMinorVerNum}) {
    kocom::OleString hex;
    for (WORD n = part;; n /= 16) {
      hex.insert(hex.begin(), digits[n % 16]);
      if (n < 16) break;
    }
    if (!v.empty()) v += OLESTR(".");
    v += hex;
  }
  return kocom::OleString(OLESTR("TypeLib\\")) + libid + OLESTR("\\") + v + OLESTR("\\0\\") +
         (a.syskind == SYS_WIN32 ? OLESTR("win32") : OLESTR("win64"));
}

}  // namespace

// The type library identifier doubles as the AppID.
CKoTesselModule::CKoTesselModule() noexcept : ComModule(ObjectMap, &LIBID_KoTessel, &LIBID_KoTessel) {}

HRESULT CKoTesselModule::AddCommonRGSReplacements(kocom::atl::Registrar* registrar) {
  if (!registrar) return E_POINTER;
  WCHAR text[40];
  if (StringFromGUID2(LIBID_KoTessel, text, 40) == 0) return E_UNEXPECTED;
  return registrar->AddReplacement(OLESTR("APPID"), text);
}

bool CKoTesselModule::ModulePath(WCHAR (&path)[MAX_PATH]) const {
  DWORD n = GetModuleFileNameW(GetModuleInstance(), path, MAX_PATH);
  // A path that filled the whole buffer was cut short.
  if (n == 0 || n >= MAX_PATH) return false;
  path[n] = 0;
  return true;
}

HRESULT CKoTesselModule::LoadOwnTypeLibrary(WCHAR (&path)[MAX_PATH], kocom::ComPtr<ITypeLib>& lib) const {
  if (!ModulePath(path)) return E_FAIL;
  HRESULT hr = LoadTypeLib(path, lib.put());
  if (FAILED(hr)) return hr;
  return lib ? S_OK : E_FAIL;
}

HRESULT CKoTesselModule::LibraryAttributes(ITypeLib* lib, TLIBATTR& out) {
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  if (!attr) return E_FAIL;
  out = *attr;
  lib->ReleaseTLibAttr(attr);
  return S_OK;
}

HRESULT CKoTesselModule::RegisterTypeLibrary() {
  WCHAR path[MAX_PATH];
  kocom::ComPtr<ITypeLib> lib;
  HRESULT hr = LoadOwnTypeLibrary(path, lib);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(lib.get(), path, nullptr);
  if (FAILED(hr)) return hr;
  // The platform's universal marshaler looks the library up under the neutral locale only, so a
  // caller in another apartment would get no proxy for the library's 0x0409 entry alone.
  TLIBATTR a{};
  if (FAILED(hr = LibraryAttributes(lib.get(), a))) return hr;
  const kocom::OleString key = NeutralLocaleKey(a);
  if (key.empty()) return E_UNEXPECTED;
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  const DWORD bytes = static_cast<DWORD>((kocom::OleString(path).size() + 1) * sizeof(OLECHAR));
  const LSTATUS err = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), bytes);
  RegCloseKey(h);
  return err == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT CKoTesselModule::UnregisterTypeLibrary() {
  WCHAR path[MAX_PATH];
  kocom::ComPtr<ITypeLib> lib;
  HRESULT hr = LoadOwnTypeLibrary(path, lib);
  if (FAILED(hr)) return hr;
  TLIBATTR a{};
  if (FAILED(hr = LibraryAttributes(lib.get(), a))) return hr;
  // The neutral locale's entry first, so the platform's removal finds the version key empty.
  const kocom::OleString key = NeutralLocaleKey(a);
  if (!key.empty()) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.substr(0, key.find_last_of(OLESTR("\\"))).c_str());
  }
  return UnRegisterTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
}

HRESULT CKoTesselModule::RegisterServer() {
  ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
  HRESULT hr = UpdateRegistryFromResource(kModuleScriptId, true);
  if (FAILED(hr)) return hr;
  hr = RegisterClasses();
  if (FAILED(hr)) return hr;
  return RegisterTypeLibrary();
}

HRESULT CKoTesselModule::UnregisterServer() {
  ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
  // Every step runs, so what a registration cut short left is still removed; a type library
  // that is registered no more is nothing left to do.
  const HRESULT classes = UnregisterClasses();
  HRESULT lib = UnregisterTypeLibrary();
  if (lib == TYPE_E_REGISTRYACCESS && !TypeLibraryRegistered()) lib = S_OK;
  const HRESULT script = UpdateRegistryFromResource(kModuleScriptId, false);
  return FAILED(classes) ? classes : FAILED(lib) ? lib : script;
}

bool CKoTesselModule::TypeLibraryRegistered() const {
  WCHAR libid[40];
  if (StringFromGUID2(LIBID_KoTessel, libid, 40) == 0) return true;
  HKEY key = nullptr;
  const LSTATUS err =
      RegOpenKeyExW(HKEY_CLASSES_ROOT, (kocom::OleString(OLESTR("TypeLib\\")) + libid).c_str(), 0, KEY_READ, &key);
  if (err == ERROR_SUCCESS) RegCloseKey(key);
  return err != ERROR_FILE_NOT_FOUND;  // a store that cannot be read may still hold it
}

}  // namespace kotessel::server

KOCOM_DEFINE_MODULE(kotessel::server::CKoTesselModule, g_module)

// The exports (C linkage; the version script keeps this order and hides everything else).
KOCOM_DEFINE_MODULE_EXPORTS(g_module)

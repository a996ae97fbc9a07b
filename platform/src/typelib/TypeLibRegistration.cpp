// Registration of type libraries under HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\<maj.min>              default: the library's help string
//   TypeLib\{libid}\<maj.min>\<lcid>\win64 default: the file's path (lcid and version in hex)
//   TypeLib\{libid}\<maj.min>\FLAGS        default: the library flags, decimal
//   TypeLib\{libid}\<maj.min>\HELPDIR      default: the help folder
//   Interface\{iid}                        default: the interface's name, for every dual or
//     \ProxyStubClsid32                    ole-automation interface and every dispinterface
//     \TypeLib                             default {libid}, value Version "maj.min"
#include <optional>
#include <string>
#include <vector>

#include "TypeLib.h"
#include "TypeLibPaths.h"
#include "kocom/atl/BStr.h"
#include "kocom/winbase.h"  // winreg.h names SECURITY_ATTRIBUTES from here
#include "kocom/winreg.h"
#include "../RegistryStore.h"

using namespace kocom::typelib;

namespace {

// Automation's marshalers: for ole-automation/dual interfaces and for dispinterfaces.
constexpr GUID kAutomationProxy{0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kDispatchProxy{0x00020420, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Closes its registry handle on every way out of a scope. Copying is deleted because two owners
// would close the same handle twice.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  // Hands out the raw slot without closing what it holds, so use a fresh Key for each open or
  // create call.
  HKEY* put() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

const char16_t* SysKindName(SYSKIND k) {
  switch (k) {
    case SYS_WIN16: return u"win16";
    case SYS_WIN32: return u"win32";
    case SYS_MAC: return u"mac";
    default: return u"win64";
  }
}

// Creates the key, along with any missing parents, and then sets one string value. A null `value`
// creates the key alone; a null `valueName` addresses the key's default value.
bool Write(const std::u16string& path, const std::u16string* value, const char16_t* valueName = nullptr) {
  Key k;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      k.put(), nullptr) != ERROR_SUCCESS)
    return false;
  if (!value) return true;
  // REG_SZ sizes are in bytes and include the terminating null: a three-character string takes 8.
  DWORD bytes = DWORD((value->size() + 1) * sizeof(char16_t));
  return RegSetValueExW(k.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()), bytes) ==
         ERROR_SUCCESS;
}

// A missing key, a missing value and a value that is not REG_SZ all give nullopt, so callers need
// only one test.
std::optional<std::u16string> Read(const std::u16string& path, const char16_t* valueName = nullptr) {
  Key k;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, bytes = 0;
  // The first query passes no buffer and fetches just the type and size.
  if (RegQueryValueExW(k.get(), valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  // One unit more than the reported size, which also covers an odd byte count: 7 bytes give 3 + 1
  // units.
  std::u16string s(bytes / sizeof(char16_t) + 1, u'\0');
  bytes = DWORD(s.size() * sizeof(char16_t));
  if (RegQueryValueExW(k.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // The second query has set `bytes` to what was really stored. Stored strings may or may not
  // include their null, so trailing nulls are stripped afterwards.
  s.resize(bytes / sizeof(char16_t));
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

bool Exists(const std::u16string& path) {
  Key k;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

// Collects all names and closes the key before returning, so callers can delete keys while walking
// the list without shifting the enumeration index. A key that cannot be opened looks the same as
// one without subkeys.
std::vector<std::u16string> SubKeys(const std::u16string& path) {
  std::vector<std::u16string> names;
  Key k;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Must be reset on each pass, since the call replaces it with the length of the name found.
    // Registry key names have at most 255 characters, which leaves room for the null.
    DWORD length = 256;
    if (RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

bool ParseHex(std::u16string_view s, DWORD& value) {
  // Eight hex digits are the most a DWORD holds, so the sum below cannot overflow. "409" runs
  // through 4, 64 and 1033. "FLAGS" and "HELPDIR" fail on a letter, which is how callers tell
  // locale keys from them.
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char16_t c : s) {
    int d = c >= u'0' && c <= u'9'   ? c - u'0'
            : c >= u'a' && c <= u'f' ? c - u'a' + 10
            : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                     : -1;
    if (d < 0) return false;
    value = value * 16 + DWORD(d);
  }
  return true;
}

// Splits at the first dot and reads both halves as hex: "1.a" is major 1, minor 10. "1.2.3" fails
// because the second dot is no digit. The limit of 0xFFFF keeps both numbers within a WORD.
bool ParseVersion(const std::u16string& s, DWORD& major, DWORD& minor) {
  size_t dot = s.find(u'.');
  return dot != std::u16string::npos && ParseHex(std::u16string_view(s).substr(0, dot), major) &&
         ParseHex(std::u16string_view(s).substr(dot + 1), minor) && major <= 0xFFFF && minor <= 0xFFFF;
}

bool Registers(const TYPEATTR& a) {
  return a.typekind == TKIND_DISPATCH ||
         (a.typekind == TKIND_INTERFACE && (a.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)));
}

// Accepts either kind of slash: "C:\libs\a.tlb" gives "C:\libs", and a bare file name gives an
// empty string.
std::u16string Directory(const std::u16string& path) {
  size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Writes the keys of the library first, then an Interface entry for each type that Registers
// accepts. The first failing call ends the work and decides the result.
HRESULT Register(ITypeLib* lib, const std::u16string& path, const std::u16string& helpDir) {
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied by value so that the block can be released at once and the later returns need no
  // cleanup.
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  kocom::BStr name, doc;
  hr = lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr);
  if (FAILED(hr)) return hr;

  const std::u16string libid = GuidString(a.guid);
  const std::u16string version = VersionKey(a.wMajorVerNum, a.wMinorVerNum);
  const std::u16string base = u"TypeLib\\" + libid + u"\\" + version;
  const std::u16string help = doc.str();
  std::u16string flags;
  for (char c : std::to_string(a.wLibFlags)) flags += char16_t(c);
  // For version 1.0 and locale 1033 on 64-bit Windows the path goes to
  // TypeLib\{libid}\1.0\409\win64.
  if (!Write(base, &help) || !Write(base + u"\\" + Hex(a.lcid) + u"\\" + SysKindName(a.syskind), &path) ||
      !Write(base + u"\\FLAGS", &flags) || !Write(base + u"\\HELPDIR", &helpDir))
    return TYPE_E_REGISTRYACCESS;

  for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n; ++i) {
    kocom::ComPtr<ITypeInfo> info;
    if (FAILED(hr = lib->GetTypeInfo(i, info.put()))) return hr;
    TYPEATTR* t = nullptr;
    if (FAILED(hr = info->GetTypeAttr(&t))) return hr;
    // Everything needed from the attributes is taken before ReleaseTypeAttr, after which `t` must
    // not be read.
    const bool registers = Registers(*t);
    const GUID iid = t->guid;
    const GUID proxy = t->typekind == TKIND_DISPATCH ? kDispatchProxy : kAutomationProxy;
    info->ReleaseTypeAttr(t);
    if (!registers) continue;
    kocom::BStr typeName;
    if (FAILED(hr = info->GetDocumentation(MEMBERID_NIL, typeName.put(), nullptr, nullptr, nullptr))) return hr;
    const std::u16string key = u"Interface\\" + GuidString(iid);
    const std::u16string interfaceName = typeName.str(), proxyId = GuidString(proxy);
    // The TypeLib subkey is written twice, once for its default value and once for Version.
    // Unregister needs both to recognize the interface as belonging to this library version.
    if (!Write(key, &interfaceName) || !Write(key + u"\\ProxyStubClsid32", &proxyId) ||
        !Write(key + u"\\TypeLib", &libid) || !Write(key + u"\\TypeLib", &version, u"Version"))
      return TYPE_E_REGISTRYACCESS;
  }
  return S_OK;
}

// The registered path of a library, picking the version and locale the way a caller asking for
// maj.min and a locale would want: that version, else the newest minor of that major; that
// locale, else its primary language, else neutral, else any registered one.
std::optional<std::u16string> RegisteredPath(const GUID& libid, WORD major, WORD minor, LCID lcid) {
  const std::u16string root = u"TypeLib\\" + GuidString(libid);
  std::optional<std::u16string> version;
  DWORD bestMinor = 0;
  for (const std::u16string& v : SubKeys(root)) {
    DWORD ma, mi;
    // An older minor than the one asked for is no substitute, so it is skipped.
    if (!ParseVersion(v, ma, mi) || ma != major || mi < minor) continue;
    // An exact match ends the search. Asked for 1.2 with 1.0, 1.3 and 1.5 registered, the loop
    // picks 1.5; if 1.2 is there too it wins, whatever the order of the keys.
    if (mi == minor) {
      version = v;
      break;
    }
    if (!version || mi > bestMinor) {
      version = v;
      bestMinor = mi;
    }
  }
  if (!version) return std::nullopt;
  const std::u16string base = root + u"\\" + *version + u"\\";
  // Listed in order of preference. The mask keeps the primary language bits, so 0x409 gives "409",
  // "9", "0".
  std::vector<std::u16string> locales{Hex(lcid), Hex(lcid & 0x3FF), u"0"};
  for (const std::u16string& sub : SubKeys(root + u"\\" + *version)) {
    DWORD value;
    // Appended behind the preferred ones as a last resort. A locale may appear twice, which costs
    // only a repeated read.
    if (ParseHex(sub, value)) locales.push_back(sub);
  }
  // The locale outranks the platform: 409\win32 is taken before 0\win64.
  for (const std::u16string& locale : locales)
    for (const char16_t* sys : {u"win64", u"win32"})
      if (auto path = Read(base + locale + u"\\" + sys)) return path;
  return std::nullopt;
}

}  // namespace

// Without a help folder, the folder of the library file is used. The catch blocks keep C++
// exceptions from crossing the API boundary.
STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (!ptlib || !szFullPath || !*szFullPath) return E_INVALIDARG;
  try {
    std::u16string path(szFullPath);
    kocom::detail::RegistryBatch batch;
    HRESULT hr = Register(ptlib, path, szHelpDir ? std::u16string(szHelpDir) : Directory(path));
    const LSTATUS saved = batch.commit();
    // An error from Register takes precedence; the commit status is reported only when everything
    // else succeeded.
    return SUCCEEDED(hr) && saved != ERROR_SUCCESS ? HRESULT_FROM_WIN32(saved) : hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

static HRESULT Unregister(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// Wraps Unregister so that its many early returns all lead to a single commit.
STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  kocom::detail::RegistryBatch batch;
  HRESULT hr = Unregister(libID, wVerMajor, wVerMinor, lcid, syskind);
  const LSTATUS saved = batch.commit();
  return SUCCEEDED(hr) && saved != ERROR_SUCCESS ? HRESULT_FROM_WIN32(saved) : hr;
}

// Removes the entry for one platform, then climbs from locale to version to library, deleting a
// level only when nothing that counts is left in it.
static HRESULT Unregister(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  try {
    const std::u16string libid = GuidString(libID);
    const std::u16string version = VersionKey(wVerMajor, wVerMinor);
    const std::u16string root = u"TypeLib\\" + libid;
    const std::u16string base = root + u"\\" + version;
    const std::u16string localeKey = base + u"\\" + Hex(lcid);
    const std::u16string platformKey = localeKey + u"\\" + SysKindName(syskind);
    // Checked before anything is deleted, so a wrong version, locale or platform changes nothing.
    if (!Exists(platformKey)) return TYPE_E_REGISTRYACCESS;

    // The interfaces this library version registered, and no others.
    std::vector<std::u16string> interfaces;
    for (const std::u16string& iid : SubKeys(u"Interface")) {
      const std::u16string key = u"Interface\\" + iid + u"\\TypeLib";
      auto owner = Read(key);
      auto ownerVersion = Read(key, u"Version");
      // The GUID text is compared without regard to case, the version exactly. If version 1.1 has
      // since claimed an interface, removing 1.0 leaves that interface alone.
      if (owner && ownerVersion && SameName(*owner, libid) && *ownerVersion == version)
        interfaces.push_back(u"Interface\\" + iid);
    }
    for (const std::u16string& key : interfaces)
      if (RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;

    if (RegDeleteTreeW(HKEY_CLASSES_ROOT, platformKey.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // Another platform under the same locale, such as win32, keeps this key.
    if (SubKeys(localeKey).empty() && RegDeleteTreeW(HKEY_CLASSES_ROOT, localeKey.c_str()) != ERROR_SUCCESS)
      return TYPE_E_REGISTRYACCESS;
    // An emptiness test would not work at this level, because FLAGS and HELPDIR remain beside the
    // locales. Only names that parse as hex count, and the delete below takes those two along.
    bool otherLocale = false;
    for (const std::u16string& sub : SubKeys(base)) {
      DWORD value;
      if (ParseHex(sub, value)) otherLocale = true;
    }
    if (!otherLocale && RegDeleteTreeW(HKEY_CLASSES_ROOT, base.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // Other registered versions keep the library's root key.
    if (SubKeys(root).empty() && RegDeleteTreeW(HKEY_CLASSES_ROOT, root.c_str()) != ERROR_SUCCESS)
      return TYPE_E_REGISTRYACCESS;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  try {
    auto path = RegisteredPath(rguid, wVerMajor, wVerMinor, lcid);
    // A library with no usable path is reported as not registered; once a path is found, the
    // result is whatever LoadTypeLib returns.
    if (!path || path->empty()) return TYPE_E_LIBNOTREGISTERED;
    return LoadTypeLib(path->c_str(), pptlib);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

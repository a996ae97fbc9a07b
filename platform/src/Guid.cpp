// GUID <-> "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" conversions.
#include <cstring>

#include "kocom/combase.h"

namespace {

// 32 hex digits, 4 hyphens and 2 braces; a buffer therefore needs 39 characters.
constexpr int kGuidChars = 38;  // without the terminator

int hexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Writes the top digit first and moves out past the text. Leading zeros are kept: 0x1F with 4
// digits gives 001F.
void putHex(OLECHAR*& out, uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) *out++ = static_cast<OLECHAR>(kDigits[(v >> (4 * i)) & 0xF]);
}

// Moves in past the digits only on success; on failure v holds whatever was gathered so far. For
// "1F", v goes from 0 to 1 to 31.
bool readHex(const OLECHAR*& in, int digits, uint64_t& v) {
  v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = hexValue(in[i]);
    if (h < 0) return false;  // also stops at the terminator
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  in += digits;
  return true;
}

// Strict braced form only; the whole string must be consumed.
bool parseGuid(const OLECHAR* s, GUID& g) {
  // Each check returns at the first mismatch, so a short string is never read past its terminator.
  // By then g may be partly filled, which is why callers parse into a local.
  uint64_t v = 0;
  if (*s++ != u'{') return false;
  if (!readHex(s, 8, v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (*s++ != u'-' || !readHex(s, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (*s++ != u'-' || !readHex(s, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (*s++ != u'-') return false;
  // Data4 is read byte by byte in text order, the first two bytes standing before the last hyphen
  // and the other six after it.
  for (int i = 0; i < 2; ++i) {
    if (!readHex(s, 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (*s++ != u'-') return false;
  for (int i = 2; i < 8; ++i) {
    if (!readHex(s, 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return s[0] == u'}' && s[1] == 0;
}

// The caller owns the string and frees it with CoTaskMemFree. On failure *str is null.
HRESULT allocGuidString(REFGUID guid, LPOLESTR* str) {
  if (!str) return E_POINTER;
  *str = nullptr;
  auto* buf = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
  if (!buf) return E_OUTOFMEMORY;
  StringFromGUID2(guid, buf, kGuidChars + 1);
  *str = buf;
  return S_OK;
}

}  // namespace

// Returns the characters written including the terminator, 39, or 0 with the buffer untouched when
// it is null or too small.
STDAPI_(int) StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  if (!buffer || cchMax < kGuidChars + 1) return 0;
  OLECHAR* p = buffer;
  *p++ = u'{';
  putHex(p, guid.Data1, 8);
  *p++ = u'-';
  putHex(p, guid.Data2, 4);
  *p++ = u'-';
  putHex(p, guid.Data3, 4);
  *p++ = u'-';
  for (int i = 0; i < 2; ++i) putHex(p, guid.Data4[i], 2);
  *p++ = u'-';
  for (int i = 2; i < 8; ++i) putHex(p, guid.Data4[i], 2);
  *p++ = u'}';
  *p = 0;
  return kGuidChars + 1;
}

STDAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* str) { return allocGuidString(clsid, str); }
STDAPI StringFromIID(REFIID iid, LPOLESTR* str) { return allocGuidString(iid, str); }

// A string that does not start with a brace is taken for a ProgID, as the platform does.
STDAPI CLSIDFromString(LPCOLESTR str, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  if (!str || !*str) return S_OK;
  GUID g;
  if (str[0] != u'{') {
    // Whatever the lookup's own error was, the caller sees CO_E_CLASSSTRING, and *clsid stays
    // GUID_NULL.
    if (FAILED(CLSIDFromProgID(str, &g))) return CO_E_CLASSSTRING;
  } else if (!parseGuid(str, g)) {
    return CO_E_CLASSSTRING;
  }
  *clsid = g;
  return S_OK;
}

// Unlike CLSIDFromString this has no ProgID lookup: text without an opening brace fails in
// parseGuid. A null or empty string still succeeds with GUID_NULL.
STDAPI IIDFromString(LPCOLESTR str, IID* iid) {
  if (!iid) return E_POINTER;
  *iid = GUID_NULL;
  if (!str || !*str) return S_OK;
  GUID g;
  if (!parseGuid(str, g)) return CO_E_CLASSSTRING;
  *iid = g;
  return S_OK;
}

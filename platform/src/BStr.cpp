// BSTR allocation. Layout: a 4-byte byte count, the characters, then a wide NUL; the BSTR
// points at the first character.
#include <cstdlib>
#include <cstring>

#include "kocom/oleauto.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* header(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

// byteLen bytes of content, copied from src when given, zeroed otherwise.
BSTR allocBytes(const void* src, size_t byteLen) {
  // The count must fit its 32-bit prefix, with room for the header and terminator.
  if (byteLen > 0xFFFFFFFFu - kPrefix - sizeof(OLECHAR) - 1) return nullptr;
  // Rounded up so an odd byte length still leaves a whole wide NUL behind the data.
  size_t total = kPrefix + byteLen + sizeof(OLECHAR) + 1;
  auto* block = static_cast<char*>(std::malloc(total));
  if (!block) return nullptr;
  *reinterpret_cast<uint32_t*>(block) = static_cast<uint32_t>(byteLen);
  char* data = block + kPrefix;
  if (src)
    std::memcpy(data, src, byteLen);
  else
    std::memset(data, 0, byteLen);
  std::memset(data + byteLen, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(data);
}

size_t wideLen(const OLECHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return allocBytes(psz, wideLen(psz) * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > 0x7FFFFFFFu) return nullptr;
  return allocBytes(strIn, size_t{ui} * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocBytes(psz, len); }

// The new string is made before the old one goes, so psz may point into *pbstr.
STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  BSTR fresh = SysAllocString(psz);
  if (psz && !fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

STDAPI_(UINT) SysStringLen(BSTR bstr) { return bstr ? *header(bstr) / sizeof(OLECHAR) : 0; }
STDAPI_(UINT) SysStringByteLen(BSTR bstr) { return bstr ? *header(bstr) : 0; }

STDAPI_(void) SysFreeString(BSTR bstr) {
  if (bstr) std::free(header(bstr));
}

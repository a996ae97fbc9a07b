// Thread locale, path splitting and the wide-string helpers.
#include "Unicode.h"
#include "kocom/winbase.h"

using namespace kocom::detail;

namespace {
thread_local LCID t_locale = LANG_ENGLISH_US;

bool isSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

// Copies [from, to) into out, cut to fit `cap` characters with the terminator.
void copyPart(WCHAR* out, size_t cap, const WCHAR* from, const WCHAR* to) {
  if (!out) return;
  size_t n = static_cast<size_t>(to - from);
  if (n > cap - 1) n = cap - 1;
  for (size_t i = 0; i < n; ++i) out[i] = from[i];
  out[n] = 0;
}
}  // namespace

STDAPI_(LCID) GetThreadLocale() { return t_locale; }

STDAPI_(BOOL) SetThreadLocale(LCID locale) {
  // An LCID is a 16-bit language and a 4-bit sort id; other bits are reserved.
  if (locale & 0xFFF00000u) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_locale = locale;
  return TRUE;
}

STDAPI_(void) _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
  static const WCHAR kEmpty[] = {0};
  if (!path) path = kEmpty;
  const WCHAR* end = path + wideLength(path);
  const WCHAR* p = path;
  if (p[0] && p[1] == u':' && !isSeparator(p[0])) {
    copyPart(drive, _MAX_DRIVE, p, p + 2);
    p += 2;
  } else {
    copyPart(drive, _MAX_DRIVE, p, p);
  }
  const WCHAR* lastSep = nullptr;
  for (const WCHAR* q = p; q < end; ++q)
    if (isSeparator(*q)) lastSep = q;
  const WCHAR* name = lastSep ? lastSep + 1 : p;
  copyPart(dir, _MAX_DIR, p, name);
  const WCHAR* dot = nullptr;
  for (const WCHAR* q = name; q < end; ++q)
    if (*q == u'.') dot = q;
  const WCHAR* nameEnd = dot ? dot : end;
  copyPart(fname, _MAX_FNAME, name, nameEnd);
  copyPart(ext, _MAX_EXT, nameEnd, end);
}

// A null string sorts before every other string and equals another null.
STDAPI_(int) StrCmpW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return compareOrdinal(a, b);
}

STDAPI_(int) StrCmpIW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return compareNoCase(a, b);
}

STDAPI_(int) lstrlenW(LPCWSTR s) { return static_cast<int>(wideLength(s)); }

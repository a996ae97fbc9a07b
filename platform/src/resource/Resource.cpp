// Resource lookup in a module's resource directory: a loaded module's own exported table, or the
// resource section of a module file read as data (see ModuleTable.cpp).
#include "kocom/resource.h"

#include <cstring>

#include "../ModuleTable.h"

namespace {

// Folds ASCII letters only; other characters must match exactly.
WCHAR Fold(WCHAR c) { return (c >= u'a' && c <= u'z') ? WCHAR(c - u'a' + u'A') : c; }

// "#123" names the integer id 123.
LPCWSTR Normalise(LPCWSTR id) {
  // An integer id is not a pointer to text, so it has to be ruled out before id[0] is read.
  if (IS_INTRESOURCE(id) || id[0] != u'#') return id;
  unsigned value = 0;
  const WCHAR* p = id + 1;
  if (!*p) return id;
  for (; *p; ++p) {
    // The range test runs before each further digit, so value never passes 655359 and cannot
    // overflow. "#70000" gets through the loop but fails the final test, and like "#12a" it stays
    // an ordinary string name.
    if (*p < u'0' || *p > u'9' || value > 0xFFFF) return id;
    value = value * 10 + unsigned(*p - u'0');
  }
  return value <= 0xFFFF ? MAKEINTRESOURCEW(value) : id;
}

// Both sides are normalised first, so the string "#7" equals the integer id 7. An integer never
// equals a remaining string, because the pointers themselves are then compared.
bool SameId(LPCWSTR a, LPCWSTR b) {
  a = Normalise(a);
  b = Normalise(b);
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  for (; *a && *b; ++a, ++b)
    if (Fold(*a) != Fold(*b)) return false;
  // Equal only when both strings ended together; "AB" against "ABC" leaves a terminator facing
  // 'C'.
  return *a == *b;
}

// The low ten bits of a language id are the primary language, so 0x0400 is neutral as well as 0.
bool IsNeutral(WORD language) { return (language & 0x3FF) == 0; }

// anyLanguage: the entry in the neutral language, else US English, else the first one.
const KoResourceEntry* Find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, bool anyLanguage) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const kocom::detail::ResourceDirectory* directory = KoModuleResources(module);
  if (!directory) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // These flags record how far the search got, so that a failure can report whether the type, the
  // name or only the language was missing.
  bool typeSeen = false, nameSeen = false;
  const KoResourceEntry* best = nullptr;
  int bestRank = 99;
  for (const KoResourceEntry& entry : directory->entries()) {
    const KoResourceEntry* e = &entry;
    if (!SameId(e->type, type)) continue;
    typeSeen = true;
    if (!SameId(e->name, name)) continue;
    nameSeen = true;
    int rank;
    if (anyLanguage)
      rank = e->language == 0 ? 0 : e->language == LANG_ENGLISH_US ? 1 : 2;
    else if (e->language == language)
      rank = 0;
    else if (IsNeutral(language))
      rank = 1 + (e->language == LANG_ENGLISH_US ? 0 : 1);
    else
      continue;
    // Strictly less, so among entries of equal rank the first in directory order wins.
    if (rank < bestRank) {
      best = e;
      bestRank = rank;
    }
  }
  if (!best)
    SetLastError(!typeSeen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
                 : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                             : ERROR_RESOURCE_LANG_NOT_FOUND);
  return best;
}

const KoResourceEntry* Entry(HRSRC r) { return reinterpret_cast<const KoResourceEntry*>(r); }

}  // namespace

// The handle is the address of the entry inside the directory's own vector, so it is good only as
// long as that directory exists. Name and type change places here because Find takes the type
// first.
STDAPI_(HRSRC) FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return reinterpret_cast<HRSRC>(const_cast<KoResourceEntry*>(Find(module, type, name, 0, true)));
}

STDAPI_(HRSRC) FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return reinterpret_cast<HRSRC>(const_cast<KoResourceEntry*>(Find(module, type, name, language, false)));
}

STDAPI_(HGLOBAL) LoadResource(HMODULE module, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Nothing is copied: this is the address of the data within the directory's bytes, and
  // LockResource passes it on unchanged.
  return const_cast<void*>(Entry(resource)->data);
}

STDAPI_(void*) LockResource(HGLOBAL data) { return data; }

STDAPI_(DWORD) SizeofResource(HMODULE module, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The two zero bytes that the directory parser requires after the data are not counted.
  return Entry(resource)->size;
}

STDAPI_(int) LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0 || id > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const KoResourceEntry* e = Find(module, RT_STRING, MAKEINTRESOURCEW(id), 0, true);
  if (!e) {
    if (bufferMax > 0) buffer[0] = 0;
    return 0;
  }
  const WCHAR* text = static_cast<const WCHAR*>(e->data);
  int length = int(e->size / sizeof(WCHAR));
  // With a size of 0, buffer is really the address of a pointer, which receives the text in place.
  // The returned length is then the full one.
  if (bufferMax == 0) {
    *reinterpret_cast<LPCWSTR*>(buffer) = text;
    return length;
  }
  // One place is kept for the terminator. A text of 5 characters and a bufferMax of 4 copies 3 and
  // returns 3; a bufferMax of 1 yields an empty string.
  int copied = length < bufferMax - 1 ? length : bufferMax - 1;
  std::memcpy(buffer, text, size_t(copied) * sizeof(WCHAR));
  buffer[copied] = 0;
  return copied;
}

/*
 * Answers ITypeLib calls from a Library held in memory, which is shared and constant, so the
 * reference count is the one thing that changes in a TypeLib after construction. Lookups by index,
 * GUID or name end in MakeTypeInfo, which ties an index to this object in a new TypeInfo. IsName
 * searches every name through ForEachName, while FindName walks types and functions itself because
 * it has to return items. Builtin supplies a separate process-wide Library for the two interfaces
 * that other libraries refer to by reserved references.
 */
#include "TypeLib.h"

#include <new>

#include "TypeInfo.h"

namespace kocom::typelib {

// Folds ASCII letters only, whatever the locale: "Name" equals "NAME", but accented letters must
// match exactly. Requiring equal sizes also lets IsName and FindName copy the library's spelling
// over the caller's text without overrunning it.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Passing the length keeps embedded nulls, and an empty string still yields an allocated BSTR, so
// null here means that the allocation failed.
BSTR Alloc(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

BSTR AllocOptional(const std::optional<std::u16string>& s) { return s ? Alloc(*s) : nullptr; }

ComPtr<ITypeLib> TypeLib::Make(std::shared_ptr<const Library> lib) {
  TypeLib* object = new (std::nothrow) TypeLib(std::move(lib));
  // The new object already counts one reference, which attach takes over without adding another.
  return ComPtr<ITypeLib>::attach(object);
}

const std::shared_ptr<const Library>& TypeLib::Builtin() {
  // Built on first use; C++ runs the initializer of a local static once even when threads race to
  // it.
  static const std::shared_ptr<const Library> builtin = [] {
    auto lib = std::make_shared<Library>();
    lib->guid = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    lib->major = 2;
    lib->name = u"stdole";
    Type unknown;
    unknown.name = u"IUnknown";
    unknown.guid = IID_IUnknown;
    // Three slots, for QueryInterface, AddRef and Release: 24 bytes with 8-byte pointers.
    unknown.cbSizeVft = 3 * sizeof(void*);
    Type dispatch;
    dispatch.name = u"IDispatch";
    dispatch.guid = IID_IDispatch;
    dispatch.flags = TYPEFLAG_FDISPATCHABLE;
    // The four methods of IDispatch follow the three inherited slots, which makes 56 bytes with
    // 8-byte pointers.
    dispatch.cbSizeVft = 7 * sizeof(void*);
    dispatch.impls.push_back({kRefIUnknown, 0});
    // The order of these two calls matters: the low byte of kRefIUnknown is 0 and that of
    // kRefIDispatch is 1.
    lib->types.push_back(std::move(unknown));  // index kRefIUnknown & 0xFF
    lib->types.push_back(std::move(dispatch));
    return std::shared_ptr<const Library>(std::move(lib));
  }();
  return builtin;
}

HRESULT TypeLib::MakeTypeInfo(UINT index, ITypeInfo** out) {
  *out = new (std::nothrow) TypeInfo(this, index);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeLib::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_ITypeLib) return E_NOINTERFACE;
  *ppv = static_cast<ITypeLib*>(this);
  AddRef();
  return S_OK;
}

ULONG TypeLib::AddRef() { return ++refs_; }

ULONG TypeLib::Release() {
  // Kept in a local because refs_ is gone after the delete; the atomic decrement lets just one
  // caller see zero.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

UINT TypeLib::GetTypeInfoCount() { return static_cast<UINT>(lib_->types.size()); }

HRESULT TypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= lib_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  return MakeTypeInfo(index, ppTInfo);
}

HRESULT TypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (!pTKind) return E_INVALIDARG;
  if (index >= lib_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = lib_->types[index].kind;
  return S_OK;
}

// Searches in table order, so the first type wins if two share a GUID.
HRESULT TypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (!ppTinfo) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (size_t i = 0; i < lib_->types.size(); ++i)
    if (lib_->types[i].guid == guid) return MakeTypeInfo(static_cast<UINT>(i), ppTinfo);
  return TYPE_E_ELEMENTNOTFOUND;
}

// The caller gets its own heap copy and must return it through ReleaseTLibAttr, whose delete
// matches this new.
HRESULT TypeLib::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (!ppTLibAttr) return E_INVALIDARG;
  *ppTLibAttr =
      new (std::nothrow) TLIBATTR{lib_->guid, lib_->lcid, lib_->syskind, lib_->major, lib_->minor, lib_->flags};
  return *ppTLibAttr ? S_OK : E_OUTOFMEMORY;
}

void TypeLib::ReleaseTLibAttr(TLIBATTR* pTLibAttr) { delete pTLibAttr; }

HRESULT TypeLib::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLib::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                  BSTR* pBstrHelpFile) {
  // Each output is optional. Clearing them before the index is checked leaves defined values
  // behind when the call fails.
  if (pBstrName) *pBstrName = nullptr;
  if (pBstrDocString) *pBstrDocString = nullptr;
  if (pdwHelpContext) *pdwHelpContext = 0;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  const std::u16string* name;
  const std::optional<std::u16string>* doc;
  DWORD context;
  // Index -1 means the library itself, 0 and up its types; other negative values fall through to
  // the error.
  if (index == -1) {
    name = &lib_->name;
    doc = &lib_->doc;
    context = lib_->helpContext;
  } else if (index >= 0 && size_t(index) < lib_->types.size()) {
    const Type& t = lib_->types[size_t(index)];
    name = &t.name;
    doc = &t.doc;
    context = t.helpContext;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // Nothing else has been allocated at this point, so returning early leaks nothing.
  if (pBstrName && !(*pBstrName = Alloc(*name))) return E_OUTOFMEMORY;
  if (pBstrDocString) *pBstrDocString = AllocOptional(*doc);
  if (pdwHelpContext) *pdwHelpContext = context;
  if (pBstrHelpFile) *pBstrHelpFile = AllocOptional(lib_->helpFile);
  return S_OK;
}

namespace {

// Visits every named thing of the library: each type (memid MEMBERID_NIL), each member and each
// parameter (with its member's id). Stops when visit returns false.
template <class Visit>
void ForEachName(const Library& lib, Visit visit) {
  for (size_t i = 0; i < lib.types.size(); ++i) {
    const Type& t = lib.types[i];
    if (!visit(t.name, i, MEMBERID_NIL)) return;
    for (const Func& f : t.funcs) {
      if (!visit(f.name, i, f.memid)) return;
      for (const Param& p : f.params)
        if (p.name && !visit(*p.name, i, f.memid)) return;
    }
  }
}

size_t Length(LPCOLESTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

HRESULT TypeLib::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
  if (!szNameBuf || !pfName) return E_INVALIDARG;
  *pfName = FALSE;
  std::u16string_view wanted(szNameBuf, Length(szNameBuf));
  const std::u16string* match = nullptr;
  if (SameName(wanted, lib_->name)) match = &lib_->name;
  if (!match)
    ForEachName(*lib_, [&](const std::u16string& name, size_t, MEMBERID) {
      if (SameName(wanted, name)) match = &name;
      return !match;
    });
  if (match) {
    match->copy(szNameBuf, match->size());  // same length: the library's spelling
    *pfName = TRUE;
  }
  return S_OK;
}

HRESULT TypeLib::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) {
  if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound) return E_INVALIDARG;
  // In and out parameter: the room in both arrays on entry, the number of hits on return. With
  // zero on entry nothing is searched.
  USHORT capacity = *pcFound;
  for (USHORT i = 0; i < capacity; ++i) ppTInfo[i] = nullptr;
  std::u16string_view wanted(szNameBuf, Length(szNameBuf));
  USHORT found = 0;
  HRESULT hr = S_OK;
  // Parameters are names but not items one can find: only types and members count.
  for (size_t i = 0; i < lib_->types.size() && found < capacity && SUCCEEDED(hr); ++i) {
    const Type& t = lib_->types[i];
    auto take = [&](const std::u16string& name, MEMBERID memid) {
      // Overwrites the very characters `wanted` views. Later comparisons still work because only
      // letter case can change: "foo" may become "Foo", which folds the same.
      name.copy(szNameBuf, name.size());
      rgMemId[found] = memid;
      hr = MakeTypeInfo(static_cast<UINT>(i), &ppTInfo[found]);
      // Counts only filled entries, so the cleanup below releases exactly those.
      if (SUCCEEDED(hr)) ++found;
    };
    if (SameName(wanted, t.name)) {
      take(t.name, MEMBERID_NIL);
      // A hit on the type's own name skips its functions, so a type takes at most one entry.
      continue;
    }
    for (const Func& f : t.funcs)
      if (SameName(wanted, f.name)) {  // one member per type: a property's accessors share a name
        take(f.name, f.memid);
        break;
      }
  }
  // All or nothing: if the third type info cannot be made, the first two are released and the
  // count returned is zero.
  if (FAILED(hr)) {
    for (USHORT i = 0; i < found; ++i) {
      ppTInfo[i]->Release();
      ppTInfo[i] = nullptr;
    }
    found = 0;
  }
  *pcFound = found;
  return hr;
}

}  // namespace kocom::typelib

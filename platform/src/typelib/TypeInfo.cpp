/*
 * Answers ITypeInfo queries about one type of a parsed library, which it finds by its index in the
 * library's type list. Lookups by member id or name share one search that climbs from an interface
 * to its bases, while lookups by position see only the type's own functions. Type references are
 * indexes into the same list, except for two reserved values that lead to the built-in library.
 * Attribute and function descriptions are allocated for the caller and must go back through the
 * matching Release method, because the two are allocated differently.
 */
#include "TypeInfo.h"

#include <cstring>
#include <new>

#include "kocom/combase.h"

namespace kocom::typelib {

namespace {

// A FUNCDESC is handed out as one block: the FUNCDESC, its parameters' ELEMDESCs, then the
// TYPEDESCs that pointer types point to. ReleaseFuncDesc frees the block.
size_t ExtraNodes(const TypeChain& chain) { return chain.empty() ? 0 : chain.size() - 1; }

// Turns a chain of types into linked TYPEDESCs, the first in root and the others taken from spare.
// Pointer, pointer, user-defined puts the outer pointer in root and uses two spare nodes, the last
// holding the reference. Since spare is passed by reference, successive calls continue where the
// previous one stopped. An empty chain leaves root as it was.
void FillChain(const TypeChain& chain, TYPEDESC& root, TYPEDESC*& spare) {
  TYPEDESC* at = &root;
  for (size_t i = 0; i < chain.size(); ++i) {
    at->vt = chain[i].vt;
    if (chain[i].vt == VT_USERDEFINED) {
      at->hreftype = chain[i].ref;
    } else if (i + 1 < chain.size()) {
      at->lptdesc = spare;
      at = spare++;
    }
  }
}

bool IsInterfaceKind(TYPEKIND k) { return k == TKIND_INTERFACE || k == TKIND_DISPATCH; }

}  // namespace

HRESULT TypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
  *ppv = static_cast<ITypeInfo*>(this);
  AddRef();
  return S_OK;
}

ULONG TypeInfo::AddRef() { return ++refs_; }

ULONG TypeInfo::Release() {
  // The count is kept in a local because the object, and refs_ with it, may be gone by the return.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

template <class Match>
const Func* TypeInfo::FindFuncWhere(Match match) const {
  // Searches this type first and moves to its base only when nothing matched, so a member of a
  // derived interface hides one with the same id or name further down.
  for (size_t at = index_;;) {
    const Type& t = lib().types[at];
    const Func* found = nullptr;
    for (const Func& f : t.funcs)
      if (match(f) && (!found || f.invkind == INVOKE_PROPERTYGET)) {
        found = &f;  // of a property's accessors, the getter speaks for it
        if (f.invkind == INVOKE_PROPERTYGET) break;
      }
    if (found) return found;
    // The reader made sure this chain ends.
    if (!IsInterfaceKind(t.kind) || t.impls.empty() || t.impls[0].ref >= lib().types.size()) return nullptr;
    at = t.impls[0].ref;
  }
}

const Func* TypeInfo::FindFunc(MEMBERID memid) const {
  return FindFuncWhere([memid](const Func& f) { return f.memid == memid; });
}

const Func* TypeInfo::FindFuncByName(std::u16string_view name) const {
  return FindFuncWhere([name](const Func& f) { return SameName(f.name, name); });
}

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  *ppTypeAttr = nullptr;
  TYPEATTR* a = new (std::nothrow) TYPEATTR{};
  if (!a) return E_OUTOFMEMORY;
  const Type& t = type();
  a->guid = t.guid;
  a->lcid = lib().lcid;
  // MEMBERID_NIL says there is no constructor or destructor member.
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->cbSizeInstance = sizeof(void*);
  a->typekind = t.kind;
  a->cFuncs = static_cast<WORD>(t.funcs.size());
  a->cImplTypes = static_cast<WORD>(t.impls.size());
  a->cbSizeVft = t.cbSizeVft;
  a->cbAlignment = alignof(void*);
  a->wTypeFlags = t.flags;
  a->wMajorVerNum = t.major;
  a->wMinorVerNum = t.minor;
  // VT_EMPTY marks that the type is not described as an alias of another.
  a->tdescAlias.vt = VT_EMPTY;
  *ppTypeAttr = a;
  return S_OK;
}

void TypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) { delete pTypeAttr; }

HRESULT TypeInfo::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

// The index counts only this type's own functions, matching cFuncs in GetTypeAttr; inherited ones
// are reached through the base type.
HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= type().funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const Func& f = type().funcs[index];
  // Counts the nodes before allocating, and must agree with what FillChain takes. A function
  // returning a plain HRESULT with parameters BSTR* and long needs one: the chain of two gives 1,
  // the single-entry chains give 0.
  size_t nodes = ExtraNodes(f.ret);
  for (const Param& p : f.params) nodes += ExtraNodes(p.type);
  // The three parts follow one another without padding, which holds only if each size is a
  // multiple of the next part's alignment.
  static_assert(sizeof(FUNCDESC) % alignof(TYPEDESC) == 0 && sizeof(ELEMDESC) % alignof(TYPEDESC) == 0);
  size_t bytes = sizeof(FUNCDESC) + f.params.size() * sizeof(ELEMDESC) + nodes * sizeof(TYPEDESC);
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return E_OUTOFMEMORY;
  // Fields that are not set below stay zero or null for the caller.
  std::memset(block, 0, bytes);
  auto* fd = new (block) FUNCDESC{};
  auto* params = reinterpret_cast<ELEMDESC*>(fd + 1);
  auto* spare = reinterpret_cast<TYPEDESC*>(params + f.params.size());
  for (size_t i = 0; i < f.params.size(); ++i) {
    new (&params[i]) ELEMDESC{};
    // Each parameter takes its nodes from the shared tail, so the order of these calls decides
    // only where the nodes lie.
    FillChain(f.params[i].type, params[i].tdesc, spare);
    params[i].paramdesc.wParamFlags = f.params[i].flags;
  }
  fd->memid = f.memid;
  // Without parameters, params would point at the tail nodes or the end of the block, so the
  // caller gets null instead.
  fd->lprgelemdescParam = f.params.empty() ? nullptr : params;
  fd->funckind = f.funckind;
  fd->invkind = f.invkind;
  fd->callconv = f.callconv;
  fd->cParams = static_cast<SHORT>(f.params.size());
  fd->oVft = f.oVft;
  // The return type draws on the same tail, using the nodes the parameters left.
  FillChain(f.ret, fd->elemdescFunc.tdesc, spare);
  fd->wFuncFlags = f.flags;
  *ppFuncDesc = fd;
  return S_OK;
}

// One delete is enough because the parameters and type nodes live in the same block. It pairs with
// the plain operator new in GetFuncDesc, and null is allowed.
void TypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) { ::operator delete(pFuncDesc); }

HRESULT TypeInfo::GetVarDesc(UINT, VARDESC** ppVarDesc) {
  if (!ppVarDesc) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;  // the types this format carries have no variables
}

void TypeInfo::ReleaseVarDesc(VARDESC*) {}  // none is ever handed out

// Fills in the member's name first and then its parameters' names, as many as fit. A cMaxNames of
// 0 succeeds with a count of 0.
HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!rgBstrNames || !pcNames) return E_INVALIDARG;
  *pcNames = 0;
  const Func* f = FindFunc(memid);
  if (!f) return TYPE_E_ELEMENTNOTFOUND;
  UINT n = 0;
  if (n < cMaxNames) {
    if (!(rgBstrNames[n] = Alloc(f->name))) return E_OUTOFMEMORY;
    ++n;
  }
  for (const Param& p : f->params) {
    // Stops at the first unnamed parameter, so that name i + 1 belongs to parameter i without
    // gaps.
    if (n >= cMaxNames || !p.name) break;
    if (!(rgBstrNames[n] = Alloc(*p.name))) {
      while (n) SysFreeString(rgBstrNames[--n]);
      return E_OUTOFMEMORY;
    }
    ++n;
  }
  *pcNames = n;
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  *pRefType = 0;
  if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = type().impls[index].ref;
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  *pImplTypeFlags = 0;
  if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = type().impls[index].flags;
  return S_OK;
}

// The first name is the member and the others are its parameters, whose ids are their positions.
// For Move(x, y), the names "Move" and "y" give the member's id and 1.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId || cNames == 0) return E_INVALIDARG;
  // Set in advance, so names that are not found read as MEMBERID_NIL on failure as well.
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  if (!rgszNames[0]) return E_INVALIDARG;
  const Func* f = FindFuncByName(rgszNames[0]);
  if (!f) return DISP_E_UNKNOWNNAME;
  pMemId[0] = f->memid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    bool found = false;
    // A null name matches nothing and is reported like an unknown one.
    for (size_t k = 0; k < f->params.size() && rgszNames[i] && !found; ++k)
      if (f->params[k].name && SameName(*f->params[k].name, rgszNames[i])) {
        pMemId[i] = static_cast<MEMBERID>(k);
        found = true;
      }
    // The loop goes on after a miss, so the caller still gets the ids of the other parameters.
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInfo::Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  // Calling an arbitrary vtable signature needs a foreign-call layer this runtime does not have;
  // objects implement IDispatch::Invoke themselves.
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) {
  // Each output is optional and is cleared first, so an early return leaves no stale pointer for
  // the caller to free.
  if (pBstrName) *pBstrName = nullptr;
  if (pBstrDocString) *pBstrDocString = nullptr;
  if (pdwHelpContext) *pdwHelpContext = 0;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  const std::u16string* name;
  const std::optional<std::u16string>* doc;
  DWORD context;
  // MEMBERID_NIL asks about the type itself; any other id is looked up through the bases too.
  if (memid == MEMBERID_NIL) {
    name = &type().name;
    doc = &type().doc;
    context = type().helpContext;
  } else if (const Func* f = FindFunc(memid)) {
    name = &f->name;
    doc = &f->doc;
    context = f->helpContext;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // The name comes first, so a failure here has no earlier string to free.
  if (pBstrName && !(*pBstrName = Alloc(*name))) return E_OUTOFMEMORY;
  if (pBstrDocString) *pBstrDocString = AllocOptional(*doc);
  if (pdwHelpContext) *pdwHelpContext = context;
  // The help file is kept for the library as a whole, so it is the same for each member.
  if (pBstrHelpFile) *pBstrHelpFile = AllocOptional(lib().helpFile);
  return S_OK;
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) {
  if (pBstrDllName) *pBstrDllName = nullptr;
  if (pBstrName) *pBstrName = nullptr;
  if (pwOrdinal) *pwOrdinal = 0;
  return TYPE_E_BADMODULEKIND;  // only module types have entry points
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  // Indexes within this library are tried before the reserved values.
  if (hRefType < lib().types.size()) return lib_->MakeTypeInfo(hRefType, ppTInfo);
  if (hRefType != kRefIUnknown && hRefType != kRefIDispatch) return TYPE_E_ELEMENTNOTFOUND;
  try {
    ComPtr<ITypeLib> builtin = TypeLib::Make(TypeLib::Builtin());
    if (!builtin) return E_OUTOFMEMORY;
    // In the built-in library, IUnknown is type 0 and IDispatch type 1.
    return builtin->GetTypeInfo(hRefType == kRefIUnknown ? 0 : 1, ppTInfo);
  } catch (...) {
    return E_OUTOFMEMORY;  // making the built-in library the first time
  }
}

HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) {
  if (ppv) *ppv = nullptr;
  return TYPE_E_BADMODULEKIND;  // only module types have static members
}

HRESULT TypeInfo::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  *ppvObj = nullptr;
  // Only a coclass has a guid that names something to create.
  if (type().kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
  return CoCreateInstance(type().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

HRESULT TypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (!pBstrMops) return E_INVALIDARG;
  *pBstrMops = nullptr;  // no marshalling opcodes are kept
  return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  // Both outputs are optional. The library pointer carries its own reference, which the caller
  // must release.
  if (pIndex) *pIndex = index_;
  if (ppTLib) {
    *ppTLib = lib_.get();
    lib_->AddRef();
  }
  return S_OK;
}

}  // namespace kocom::typelib

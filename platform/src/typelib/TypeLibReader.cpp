// Binary type library format, version 1, as written by tools/idlc (--typelib).
//
// All integers are little-endian; nothing is aligned.
//
//   header   char[4] "KOTL"; u16 format version (1); u16 reserved (0);
//            u32 payload size (the bytes after this 16-byte header, exactly);
//            u32 FNV-1a hash of the payload (offset basis 0x811C9DC5, prime 0x01000193)
//   payload  library, u16 type count, that many types, nothing after them
//   library  guid; u16 major; u16 minor; u32 lcid; u16 library flags; u16 syskind;
//            str name; str help string; str help file; u32 help context
//   type     u8 TYPEKIND; u16 type flags; guid; u16 major; u16 minor; str name; str doc string;
//            u32 help context; u16 virtual table size in bytes (inherited slots included);
//            u16 count, then per implemented type: ref; u16 IMPLTYPEFLAGs
//            u16 count, then per function: func
//   func     i32 member id; u8 FUNCKIND; u8 INVOKEKIND; u8 CALLCONV; u16 FUNCFLAGs;
//            i16 virtual table offset in bytes; str name; str doc string; u32 help context;
//            typedesc result; u16 count, then per parameter: str name; u16 PARAMFLAGs; typedesc
//   typedesc u16 VARTYPE; VT_PTR and VT_SAFEARRAY are followed by the element's typedesc,
//            VT_USERDEFINED by a ref
//   ref      u32: the index of a type of this library, or 0xFFFFFF00 IUnknown, 0xFFFFFF01 IDispatch
//   guid     u32, u16, u16, 8 bytes
//   str      u16 count of UTF-16 units, 0xFFFF for an absent string (an unnamed parameter, a
//            type without doc string), then the units
//
// Every read is bounds-checked and every reference and enumeration checked once the whole
// library is read, so the objects built on the result never meet an index out of range.
#include "TypeLibReader.h"

#include <cstring>

namespace kocom::typelib {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kMaxTypeDepth = 16;

uint32_t Fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return p_ == end_; }

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }

  GUID guid() {
    GUID g{};
    g.Data1 = u32();
    g.Data2 = u16();
    g.Data3 = u16();
    for (uint8_t& b : g.Data4) b = u8();
    return g;
  }

  std::optional<std::u16string> str() {
    uint16_t n = u16();
    if (!ok_ || n == 0xFFFF) return std::nullopt;
    if (size_t(end_ - p_) / 2 < n) return fail(), std::nullopt;
    std::u16string s(n, u'\0');
    for (uint16_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(p_[2 * i] | (p_[2 * i + 1] << 8));
    p_ += 2 * size_t(n);
    return s;
  }

  std::u16string name() {
    auto s = str();
    if (!s || s->empty()) fail();
    return s ? *s : std::u16string();
  }

  TypeChain typedesc() {
    TypeChain chain;
    for (;;) {
      if (!ok_ || chain.size() == kMaxTypeDepth) return fail(), chain;
      TypeNode node;
      node.vt = u16();
      if (node.vt == VT_USERDEFINED) node.ref = u32();
      chain.push_back(node);
      if (node.vt != VT_PTR && node.vt != VT_SAFEARRAY) return chain;
    }
  }

  void fail() { ok_ = false; }

 private:
  uint64_t take(size_t n) {
    if (!ok_ || size_t(end_ - p_) < n) {
      ok_ = false;
      p_ = end_;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p_[i]) << (8 * i);
    p_ += n;
    return v;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

bool IsBaseVarType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_VOID:
    case VT_HRESULT:
    case VT_USERDEFINED:
    case VT_LPSTR:
    case VT_LPWSTR: return true;
    default: return false;
  }
}

bool ValidRef(HREFTYPE ref, size_t typeCount) { return ref < typeCount || ref == kRefIUnknown || ref == kRefIDispatch; }

bool ValidChain(const TypeChain& chain, size_t typeCount) {
  if (chain.empty() || !IsBaseVarType(chain.back().vt)) return false;
  return chain.back().vt != VT_USERDEFINED || ValidRef(chain.back().ref, typeCount);
}

bool ValidInvokeKind(uint8_t k) {
  return k == INVOKE_FUNC || k == INVOKE_PROPERTYGET || k == INVOKE_PROPERTYPUT || k == INVOKE_PROPERTYPUTREF;
}

// Interfaces derive along their first implemented type; that chain must end outside the library.
bool BasesAcyclic(const Library& lib) {
  for (size_t start = 0; start < lib.types.size(); ++start) {
    size_t at = start;
    for (size_t steps = 0;; ++steps) {
      const Type& t = lib.types[at];
      if (t.kind == TKIND_COCLASS || t.impls.empty() || t.impls[0].ref >= lib.types.size()) break;
      if (steps > lib.types.size()) return false;
      at = t.impls[0].ref;
    }
  }
  return true;
}

}  // namespace

bool HasTypeLibMagic(const void* data, size_t size) {
  return data && size >= sizeof(kMagic) && std::memcmp(data, kMagic, sizeof(kMagic)) == 0;
}

namespace {

// The header in front of the payload: magic, version, payload size and its hash. The payload
// and its size, or the error.
HRESULT ReadHeader(const void* data, size_t size, const uint8_t*& payload, uint32_t& payloadSize) {
  if (!HasTypeLibMagic(data, size)) return TYPE_E_UNSUPFORMAT;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  Cursor header(bytes + 4, size < kHeaderSize ? size - 4 : kHeaderSize - 4);
  uint16_t version = header.u16();
  uint16_t reserved = header.u16();
  payloadSize = header.u32();
  uint32_t hash = header.u32();
  if (!header.ok()) return TYPE_E_INVDATAREAD;
  if (version != kFormatVersion || reserved != 0) return TYPE_E_UNSUPFORMAT;
  if (payloadSize != size - kHeaderSize) return TYPE_E_INVDATAREAD;
  payload = bytes + kHeaderSize;
  if (Fnv1a(payload, payloadSize) != hash) return TYPE_E_INVDATAREAD;
  return S_OK;
}

// One function record of a type with `typeCount` types in its library. A bad record fails `in`.
Func ReadFunc(Cursor& in, uint16_t typeCount) {
  Func f;
  f.memid = in.i32();
  uint8_t funckind = in.u8(), invkind = in.u8(), callconv = in.u8();
  if (funckind > FUNC_DISPATCH || !ValidInvokeKind(invkind) || callconv >= CC_MAX) in.fail();
  if (!in.ok()) return f;
  f.funckind = static_cast<FUNCKIND>(funckind);
  f.invkind = static_cast<INVOKEKIND>(invkind);
  f.callconv = static_cast<CALLCONV>(callconv);
  f.flags = in.u16();
  f.oVft = in.i16();
  f.name = in.name();
  f.doc = in.str();
  f.helpContext = in.u32();
  f.ret = in.typedesc();
  if (in.ok() && !ValidChain(f.ret, typeCount)) in.fail();
  uint16_t paramCount = in.u16();
  if (paramCount > 0x7FFF) in.fail();
  for (uint16_t p = 0; p < paramCount && in.ok(); ++p) {
    Param param;
    param.name = in.str();
    if (param.name && param.name->empty()) in.fail();
    param.flags = in.u16();
    param.type = in.typedesc();
    if (in.ok() && !ValidChain(param.type, typeCount)) in.fail();
    f.params.push_back(std::move(param));
  }
  return f;
}

// One type record: its attributes, the interfaces it implements and its functions.
Type ReadType(Cursor& in, uint16_t typeCount) {
  Type t;
  uint8_t kind = in.u8();
  if (kind >= TKIND_MAX) in.fail();
  if (!in.ok()) return t;
  t.kind = static_cast<TYPEKIND>(kind);
  t.flags = in.u16();
  t.guid = in.guid();
  t.major = in.u16();
  t.minor = in.u16();
  t.name = in.name();
  t.doc = in.str();
  t.helpContext = in.u32();
  t.cbSizeVft = in.u16();
  uint16_t implCount = in.u16();
  for (uint16_t k = 0; k < implCount && in.ok(); ++k) {
    Impl impl;
    impl.ref = in.u32();
    impl.flags = in.u16();
    if (!ValidRef(impl.ref, typeCount)) in.fail();
    t.impls.push_back(impl);
  }
  uint16_t funcCount = in.u16();
  for (uint16_t k = 0; k < funcCount && in.ok(); ++k) t.funcs.push_back(ReadFunc(in, typeCount));
  return t;
}

}  // namespace

HRESULT ReadTypeLib(const void* data, size_t size, Library& out) {
  const uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
  if (HRESULT hr = ReadHeader(data, size, payload, payloadSize); FAILED(hr)) return hr;

  Cursor in(payload, payloadSize);
  Library lib;
  lib.guid = in.guid();
  lib.major = in.u16();
  lib.minor = in.u16();
  lib.lcid = in.u32();
  lib.flags = in.u16();
  uint16_t syskind = in.u16();
  if (syskind > SYS_WIN64) in.fail();
  lib.syskind = in.ok() ? static_cast<SYSKIND>(syskind) : SYS_WIN64;
  lib.name = in.name();
  lib.doc = in.str();
  lib.helpFile = in.str();
  lib.helpContext = in.u32();
  uint16_t typeCount = in.u16();
  for (uint16_t i = 0; i < typeCount && in.ok(); ++i) lib.types.push_back(ReadType(in, typeCount));
  if (!in.ok() || !in.atEnd() || !BasesAcyclic(lib)) return TYPE_E_INVDATAREAD;
  out = std::move(lib);
  return S_OK;
}

}  // namespace kocom::typelib

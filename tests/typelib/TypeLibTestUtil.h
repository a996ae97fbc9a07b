// Readable views of type information for the type library tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kocom/kocom.h"
#include "kocom/typeinfo.h"

namespace tltest {

std::string Narrow(const OLECHAR* s);
std::string Narrow(const std::u16string& s);

kocom::ComPtr<ITypeLib> Load(const std::string& path, HRESULT* hr = nullptr);
kocom::ComPtr<ITypeInfo> TypeAt(ITypeLib* lib, UINT index);

// The name and doc string (nullopt when the library has none) of a type or member.
struct Doc {
  std::string name;
  std::optional<std::string> doc;
};
Doc DocOf(ITypeInfo* info, MEMBERID memid);
std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID memid);
std::string NameOfRef(ITypeInfo* info, HREFTYPE ref);

struct ParamView {
  USHORT flags;
  std::string type;  // e.g. "PTR(PTR(IShape))", "I4", "UNKNOWN"
};
struct FuncView {
  MEMBERID memid = MEMBERID_NIL;
  FUNCKIND funckind = FUNC_VIRTUAL;
  INVOKEKIND invkind = INVOKE_FUNC;
  CALLCONV callconv = CC_CDECL;
  SHORT oVft = -1;
  std::string ret;
  std::vector<ParamView> params;
};
// The functions of a type in their order.
std::vector<std::pair<std::string, FuncView>> FuncsOf(ITypeInfo* info);
std::string TypeText(ITypeInfo* info, const TYPEDESC& t);

// Byte offset of a virtual member function in its class's table on this ABI.
template <class M>
long VtableOffset(M member) {
  static_assert(sizeof(M) == 2 * sizeof(void*));
  struct Repr {
    uintptr_t ptr;
    ptrdiff_t adj;
  } r;
  __builtin_memcpy(&r, &member, sizeof r);
  return (r.ptr & 1) ? long(r.ptr - 1) : -1;  // odd: a virtual slot offset plus one
}

}  // namespace tltest

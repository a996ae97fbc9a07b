// The contents of a loaded type library, as plain data shared by the library object and every
// type info handed out from it. Immutable once read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kocom/typeinfo.h"

namespace kocom::typelib {

// References to the interfaces every library may name without carrying them.
inline constexpr HREFTYPE kRefIUnknown = 0xFFFFFF00u;
inline constexpr HREFTYPE kRefIDispatch = 0xFFFFFF01u;

// One level of a type: element i is a pointer (or safe array) to element i + 1; the last one is
// the base type, with its reference when it is VT_USERDEFINED.
struct TypeNode {
  VARTYPE vt = VT_EMPTY;
  HREFTYPE ref = 0;
};
using TypeChain = std::vector<TypeNode>;

struct Param {
  std::optional<std::u16string> name;
  USHORT flags = 0;
  TypeChain type;
};

struct Func {
  MEMBERID memid = MEMBERID_NIL;
  FUNCKIND funckind = FUNC_PUREVIRTUAL;
  INVOKEKIND invkind = INVOKE_FUNC;
  CALLCONV callconv = CC_STDCALL;
  WORD flags = 0;
  SHORT oVft = 0;
  std::u16string name;
  std::optional<std::u16string> doc;
  DWORD helpContext = 0;
  TypeChain ret;
  std::vector<Param> params;
};

struct Impl {
  HREFTYPE ref = 0;
  INT flags = 0;
};

struct Type {
  TYPEKIND kind = TKIND_INTERFACE;
  WORD flags = 0;
  GUID guid{};
  WORD major = 0, minor = 0;
  std::u16string name;
  std::optional<std::u16string> doc;
  DWORD helpContext = 0;
  WORD cbSizeVft = 0;
  std::vector<Impl> impls;
  std::vector<Func> funcs;
};

struct Library {
  GUID guid{};
  WORD major = 0, minor = 0;
  LCID lcid = 0;
  WORD flags = 0;
  SYSKIND syskind = SYS_WIN64;
  std::u16string name;
  std::optional<std::u16string> doc;
  std::optional<std::u16string> helpFile;
  DWORD helpContext = 0;
  std::vector<Type> types;
};

// Case-insensitive name comparison as automation names are compared.
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace kocom::typelib

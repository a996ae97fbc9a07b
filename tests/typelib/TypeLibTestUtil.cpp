/*
 * Turns type library data into plain strings and structs that gtest assertions can compare. A test
 * gets a library from Load, picks a type with TypeAt and hands it to the readers. FuncsOf builds
 * its rows with TypeText, which goes through NameOfRef and DocOf when a type refers to another
 * one. Descriptors are copied and released here, so the returned views don't depend on them.
 */
#include "TypeLibTestUtil.h"

#include <gtest/gtest.h>

namespace tltest {

// Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

std::string Narrow(const OLECHAR* s) { return s ? Narrow(std::u16string(s)) : std::string(); }

kocom::ComPtr<ITypeLib> Load(const std::string& path, HRESULT* hr) {
  // Widens byte by byte, which keeps only ASCII paths intact.
  std::u16string wide(path.begin(), path.end());
  kocom::ComPtr<ITypeLib> lib;
  HRESULT result = LoadTypeLib(wide.c_str(), lib.put());
  if (hr) *hr = result;
  return lib;
}

kocom::ComPtr<ITypeInfo> TypeAt(ITypeLib* lib, UINT index) {
  kocom::ComPtr<ITypeInfo> info;
  EXPECT_EQ(lib->GetTypeInfo(index, info.put()), S_OK);
  return info;
}

Doc DocOf(ITypeInfo* info, MEMBERID memid) {
  kocom::BStr name, doc;
  EXPECT_EQ(info->GetDocumentation(memid, name.put(), doc.put(), nullptr, nullptr), S_OK);
  Doc d{Narrow(name.str()), std::nullopt};
  if (doc.get()) d.doc = Narrow(doc.str());
  return d;
}

std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID memid) {
  BSTR names[8] = {};
  // A count that GetNames must overwrite; if it stays 99, the loop's second bound still keeps it
  // inside the array.
  UINT count = 99;
  EXPECT_EQ(info->GetNames(memid, names, 8, &count), S_OK);
  std::vector<std::string> out;
  for (UINT i = 0; i < count && i < 8; ++i) {
    out.push_back(Narrow(names[i]));
    SysFreeString(names[i]);
  }
  return out;
}

std::string NameOfRef(ITypeInfo* info, HREFTYPE ref) {
  kocom::ComPtr<ITypeInfo> target;
  if (info->GetRefTypeInfo(ref, target.put()) != S_OK) return "<unresolved>";
  return DocOf(target.get(), MEMBERID_NIL).name;
}

std::string TypeText(ITypeInfo* info, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_PTR: return "PTR(" + TypeText(info, *t.lptdesc) + ")";
    // A reference has meaning only relative to the type info it came from, so the recursion passes
    // the same info down.
    case VT_USERDEFINED: return NameOfRef(info, t.hreftype);
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_UI1: return "UI1";
    case VT_UI2: return "UI2";
    case VT_UI4: return "UI4";
    case VT_R8: return "R8";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "UNKNOWN";
    case VT_DISPATCH: return "DISPATCH";
    case VT_HRESULT: return "HRESULT";
    default: return "vt" + std::to_string(t.vt);
  }
}

std::vector<std::pair<std::string, FuncView>> FuncsOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  if (!attr) return {};
  // The count is copied first because ReleaseTypeAttr ends the life of attr.
  WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  std::vector<std::pair<std::string, FuncView>> out;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* fd = nullptr;
    EXPECT_EQ(info->GetFuncDesc(i, &fd), S_OK);
    if (!fd) continue;
    FuncView v;
    v.memid = fd->memid;
    v.funckind = fd->funckind;
    v.invkind = fd->invkind;
    v.callconv = fd->callconv;
    v.oVft = fd->oVft;
    v.ret = TypeText(info, fd->elemdescFunc.tdesc);
    for (SHORT p = 0; p < fd->cParams; ++p)
      v.params.push_back(
          {fd->lprgelemdescParam[p].paramdesc.wParamFlags, TypeText(info, fd->lprgelemdescParam[p].tdesc)});
    // Everything the view needs has been copied by now; fd and its parameter array are gone after
    // this.
    info->ReleaseFuncDesc(fd);
    kocom::BStr name;
    info->GetDocumentation(v.memid, name.put(), nullptr, nullptr, nullptr);
    out.emplace_back(Narrow(name.str()), v);
  }
  return out;
}

}  // namespace tltest

// A type library file of any content loaded with LoadTypeLib and read the way a host reads one:
// library attributes and documentation, then every type with its attributes, functions,
// variables, names, implemented types and references.
#include <cstdint>
#include <string>

#include "FuzzScratch.h"
#include "kocom/kocom.h"
#include "kocom/typeinfo.h"

using kotessel::fuzz::FuzzScratch;

namespace {

constexpr UINT kMaxMembers = 256;

void readDoc(ITypeInfo* info, MEMBERID id) {
  kocom::BStr name, doc, help;
  DWORD context = 0;
  info->GetDocumentation(id, name.put(), doc.put(), &context, help.put());
  if (name.get()) {
    OLECHAR* names[1] = {name.get()};
    MEMBERID found = MEMBERID_NIL;
    info->GetIDsOfNames(names, 1, &found);
  }
}

void readType(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return;
  readDoc(info, MEMBERID_NIL);
  for (UINT i = 0; i < attr->cFuncs && i < kMaxMembers; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func)) || !func) continue;
    BSTR names[16] = {};
    UINT count = 0;
    if (SUCCEEDED(info->GetNames(func->memid, names, 16, &count)))
      for (UINT n = 0; n < count && n < 16; ++n) SysFreeString(names[n]);
    readDoc(info, func->memid);
    info->ReleaseFuncDesc(func);
  }
  for (UINT i = 0; i < attr->cVars && i < kMaxMembers; ++i) {
    VARDESC* var = nullptr;
    if (SUCCEEDED(info->GetVarDesc(i, &var)) && var) {
      readDoc(info, var->memid);
      info->ReleaseVarDesc(var);
    }
  }
  for (UINT i = 0; i < attr->cImplTypes && i < kMaxMembers; ++i) {
    HREFTYPE ref = 0;
    INT flags = 0;
    info->GetImplTypeFlags(i, &flags);
    if (FAILED(info->GetRefTypeOfImplType(i, &ref))) continue;
    kocom::ComPtr<ITypeInfo> base;
    if (SUCCEEDED(info->GetRefTypeInfo(ref, base.put()))) {
      TYPEATTR* baseAttr = nullptr;
      if (SUCCEEDED(base->GetTypeAttr(&baseAttr)) && baseAttr) base->ReleaseTypeAttr(baseAttr);
    }
  }
  info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzScratch::instance().replace("input.tlb", data, size);
  kocom::ComPtr<ITypeLib> lib;
  if (FAILED(LoadTypeLib(std::u16string(path.begin(), path.end()).c_str(), lib.put())) || !lib) return 0;

  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&attr)) && attr) lib->ReleaseTLibAttr(attr);
  const UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count && i < kMaxMembers; ++i) {
    kocom::BStr name;
    lib->GetDocumentation(static_cast<INT>(i), name.put(), nullptr, nullptr, nullptr);
    if (name.get()) {
      BOOL found = FALSE;
      lib->IsName(name.get(), 0, &found);
    }
    kocom::ComPtr<ITypeInfo> info;
    if (SUCCEEDED(lib->GetTypeInfo(i, info.put()))) readType(info.get());
  }
  return 0;
}

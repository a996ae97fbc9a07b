// The sample library as idlc writes it, read back through LoadTypeLib from the plain file and
// from the module that embeds it, checked against its source and the generated header.
#include <gtest/gtest.h>

#include <type_traits>

#include "TypeLibTestUtil.h"
#include "sample/Sample.h"

using namespace tltest;

namespace {

constexpr USHORT kIn = PARAMFLAG_FIN, kOut = PARAMFLAG_FOUT, kRetval = PARAMFLAG_FRETVAL, kOpt = PARAMFLAG_FOPT;

class SampleLib : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HRESULT hr = E_FAIL;
    lib_ = Load(GetParam(), &hr);
    ASSERT_EQ(hr, S_OK) << GetParam();
    ASSERT_TRUE(lib_);
  }
  kocom::ComPtr<ITypeInfo> Type(UINT index) { return TypeAt(lib_.get(), index); }
  kocom::ComPtr<ITypeLib> lib_;
};

// Constants and enumerations are values of the header, with the types the definition gives them;
// the type library holds no entry for them (the type count below stays five).
TEST(SampleHeader, ConstantsAndEnumerationsCarryTheirValues) {
  static_assert(std::is_same_v<decltype(SAMPLE_TAG), const ULONG>);
  static_assert(std::is_same_v<decltype(SAMPLE_OFFSET), const LONG>);
  EXPECT_EQ(SAMPLE_TAG, 0x33424752u);
  EXPECT_EQ(SAMPLE_OFFSET, -2);
  const SampleCorner corners[] = {SAMPLE_CORNER_TOP, SAMPLE_CORNER_NEXT, SAMPLE_CORNER_BOTTOM};
  EXPECT_EQ(corners[0], 100);
  EXPECT_EQ(corners[1], 101);
  EXPECT_EQ(corners[2], 16);
}

TEST_P(SampleLib, LibraryAttributesAndDocumentation) {
  TLIBATTR* a = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&a), S_OK);
  EXPECT_EQ(a->guid, LIBID_SampleLib);
  EXPECT_EQ(a->wMajorVerNum, 2);
  EXPECT_EQ(a->wMinorVerNum, 1);
  EXPECT_EQ(a->lcid, 0x0409u);
  EXPECT_EQ(a->syskind, SYS_WIN64);
  EXPECT_EQ(a->wLibFlags, 0);
  lib_->ReleaseTLibAttr(a);

  kocom::BStr name, doc, helpFile;
  DWORD context = 7;
  ASSERT_EQ(lib_->GetDocumentation(-1, name.put(), doc.put(), &context, helpFile.put()), S_OK);
  EXPECT_EQ(name.str(), u"SampleLib");
  EXPECT_EQ(doc.str(), u"Sample 2.1 Type Library");
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(helpFile.get(), nullptr);
  EXPECT_EQ(lib_->GetDocumentation(5, name.put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(lib_->GetDocumentation(-2, name.put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(SampleLib, TypesInFileOrder) {
  struct Case {
    const char* name;
    TYPEKIND kind;
    const char* doc;  // null: none
    WORD flags;
    GUID guid;
    WORD vft;
    WORD funcs;
  } cases[] = {
      {"_IShapeEvents", TKIND_DISPATCH, "Shape events", TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FHIDDEN, DIID__IShapeEvents,
       7 * 8, 1},
      {"IShapeBase", TKIND_INTERFACE, nullptr, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, IID_IShapeBase, 12 * 8, 4},
      {"IShape", TKIND_INTERFACE, "IShape Interface", TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, IID_IShape, 19 * 8, 7},
      {"IPlain", TKIND_INTERFACE, nullptr, 0, IID_IPlain, 4 * 8, 1},
      {"Shape", TKIND_COCLASS, "Shape Class", TYPEFLAG_FCANCREATE, CLSID_Shape, 0, 0},
  };
  ASSERT_EQ(lib_->GetTypeInfoCount(), std::size(cases));
  for (UINT i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto info = Type(i);
    ASSERT_TRUE(info);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->typekind, c.kind);
    EXPECT_EQ(a->wTypeFlags, c.flags);
    EXPECT_EQ(a->guid, c.guid);
    EXPECT_EQ(a->cbSizeVft, c.vft);
    EXPECT_EQ(a->cFuncs, c.funcs);
    EXPECT_EQ(a->cVars, 0);
    info->ReleaseTypeAttr(a);

    TYPEKIND kind = TKIND_MAX;
    EXPECT_EQ(lib_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    Doc d = DocOf(info.get(), MEMBERID_NIL);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.doc, c.doc ? std::optional<std::string>(c.doc) : std::nullopt);
    kocom::BStr libName, libDoc;
    ASSERT_EQ(lib_->GetDocumentation(INT(i), libName.put(), libDoc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(Narrow(libName.str()), c.name);

    kocom::ComPtr<ITypeInfo> byGuid;
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(c.guid, byGuid.put()), S_OK);
    kocom::ComPtr<ITypeLib> container;
    UINT index = 99;
    ASSERT_EQ(byGuid->GetContainingTypeLib(container.put(), &index), S_OK);
    EXPECT_EQ(index, i);
    EXPECT_EQ(container.get(), lib_.get());
  }
  kocom::ComPtr<ITypeInfo> none;
  EXPECT_EQ(lib_->GetTypeInfo(5, none.put()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(lib_->GetTypeInfoOfGuid(LIBID_SampleLib, none.put()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(none);
  TYPEKIND kind;
  EXPECT_EQ(lib_->GetTypeInfoType(5, &kind), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(SampleLib, ImplementedAndBaseInterfaces) {
  struct Impl {
    const char* name;
    INT flags;
  };
  struct Case {
    UINT type;
    std::vector<Impl> impls;
  } cases[] = {
      {0, {{"IDispatch", 0}}},
      {1, {{"IDispatch", 0}}},
      {2, {{"IShapeBase", 0}}},
      {3, {{"IUnknown", 0}}},
      {4,
       {{"IShape", IMPLTYPEFLAG_FDEFAULT},
        {"IShapeBase", 0},
        {"_IShapeEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
  };
  for (const Case& c : cases) {
    auto info = Type(c.type);
    SCOPED_TRACE(DocOf(info.get(), MEMBERID_NIL).name);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->cImplTypes, c.impls.size());
    info->ReleaseTypeAttr(a);
    for (UINT k = 0; k < c.impls.size(); ++k) {
      HREFTYPE ref = 0;
      INT flags = -1;
      ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
      ASSERT_EQ(info->GetImplTypeFlags(k, &flags), S_OK);
      EXPECT_EQ(NameOfRef(info.get(), ref), c.impls[k].name);
      EXPECT_EQ(flags, c.impls[k].flags);
    }
    HREFTYPE ref;
    INT flags;
    EXPECT_EQ(info->GetRefTypeOfImplType(UINT(c.impls.size()), &ref), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(info->GetImplTypeFlags(UINT(c.impls.size()), &flags), TYPE_E_ELEMENTNOTFOUND);
  }

  // The built-in IDispatch resolves further to IUnknown, with their table sizes.
  auto base = Type(1);
  HREFTYPE ref = 0;
  ASSERT_EQ(base->GetRefTypeOfImplType(0, &ref), S_OK);
  kocom::ComPtr<ITypeInfo> dispatch;
  ASSERT_EQ(base->GetRefTypeInfo(ref, dispatch.put()), S_OK);
  TYPEATTR* a = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&a), S_OK);
  EXPECT_EQ(a->guid, IID_IDispatch);
  EXPECT_EQ(a->cbSizeVft, 7 * 8);
  dispatch->ReleaseTypeAttr(a);
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(0, &ref), S_OK);
  EXPECT_EQ(NameOfRef(dispatch.get(), ref), "IUnknown");
  kocom::ComPtr<ITypeInfo> bad;
  EXPECT_EQ(base->GetRefTypeInfo(0x12345, bad.put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(SampleLib, MembersWithIdsKindsSlotsAndParameters) {
  struct Case {
    UINT type;
    const char* name;
    MEMBERID memid;  // 0: an id idlc chose, checked for its range
    INVOKEKIND invkind;
    SHORT oVft;
    std::vector<ParamView> params;
  } cases[] = {
      {0, "Resized", 1, INVOKE_FUNC, 0, {{kIn, "I4"}, {kIn, "I4"}, {kIn | kOut, "PTR(I2)"}}},
      {1, "Width", 0x10, INVOKE_PROPERTYGET, 7 * 8, {{kOut | kRetval, "PTR(I4)"}}},
      {1, "Width", 0x10, INVOKE_PROPERTYPUT, 8 * 8, {{kIn, "I4"}}},
      {1, "Scale", 0x11, INVOKE_FUNC, 9 * 8, {{kIn, "R8"}, {kIn | kOpt, "VARIANT"}}},
      {1, "Name", 0, INVOKE_FUNC, 11 * 8, {{kOut | kRetval, "PTR(BSTR)"}}},  // slot 10 is Internal
      {2, "Clone", 0x100, INVOKE_FUNC, 12 * 8, {{kOut | kRetval, "PTR(PTR(IShape))"}}},
      {2, "Attach", 0x101, INVOKE_FUNC, 13 * 8, {{kIn, "UNKNOWN"}, {kIn, "PTR(IShapeBase)"}}},
      {2, "Item", 0x102, INVOKE_PROPERTYGET, 14 * 8, {{kIn, "I4"}, {kOut | kRetval, "PTR(BOOL)"}}},
      {2, "Item", 0x102, INVOKE_PROPERTYPUT, 15 * 8, {{kIn, "I4"}, {kIn, "BOOL"}}},
      {2, "Label", 0x103, INVOKE_PROPERTYPUT, 16 * 8, {{kIn, "BSTR"}}},
      {2, "Color", 0x104, INVOKE_PROPERTYPUT, 17 * 8, {{kIn, "I4"}}},
      {2, "Color", 0x104, INVOKE_PROPERTYGET, 18 * 8, {{kOut | kRetval, "PTR(I4)"}}},
      {3, "Ping", 0, INVOKE_FUNC, 3 * 8, {{kIn, "UI2"}}},
  };
  std::vector<std::vector<std::pair<std::string, FuncView>>> funcs;
  for (UINT t = 0; t < 4; ++t) funcs.push_back(FuncsOf(Type(t).get()));
  std::vector<size_t> next(4, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " invkind " + std::to_string(c.invkind));
    ASSERT_LT(next[c.type], funcs[c.type].size());
    const auto& [name, f] = funcs[c.type][next[c.type]++];
    EXPECT_EQ(name, c.name);
    if (c.memid) {
      EXPECT_EQ(f.memid, c.memid);
    } else {
      EXPECT_EQ(f.memid & 0xFFFF0000, c.type == 3 ? 0x60010000 : 0x60020000);  // depth below IUnknown
    }
    EXPECT_EQ(f.invkind, c.invkind);
    EXPECT_EQ(f.funckind, c.type == 0 ? FUNC_DISPATCH : FUNC_PUREVIRTUAL);
    EXPECT_EQ(f.callconv, CC_STDCALL);
    EXPECT_EQ(f.oVft, c.oVft);
    EXPECT_EQ(f.ret, "HRESULT");
    ASSERT_EQ(f.params.size(), c.params.size());
    for (size_t p = 0; p < c.params.size(); ++p) {
      EXPECT_EQ(f.params[p].flags, c.params[p].flags) << "parameter " << p;
      EXPECT_EQ(f.params[p].type, c.params[p].type) << "parameter " << p;
    }
  }
  for (UINT t = 0; t < 4; ++t) EXPECT_EQ(next[t], funcs[t].size()) << "type " << t << " has more members";
  FUNCDESC* fd = nullptr;
  EXPECT_EQ(Type(1)->GetFuncDesc(4, &fd), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(fd, nullptr);
}

TEST_P(SampleLib, NamesStopAtAnUnnamedParameter) {
  auto base = Type(1), shape = Type(2), events = Type(0);
  using V = std::vector<std::string>;
  EXPECT_EQ(NamesOf(events.get(), 1), (V{"Resized", "Width", "Height", "Cancel"}));
  EXPECT_EQ(NamesOf(base.get(), 0x10), (V{"Width", "pVal"}));  // the getter comes first
  EXPECT_EQ(NamesOf(base.get(), 0x11), (V{"Scale", "Factor", "Origin"}));
  EXPECT_EQ(NamesOf(shape.get(), 0x103), (V{"Label"}));  // a setter's value has no name
  EXPECT_EQ(NamesOf(shape.get(), 0x102), (V{"Item", "Index", "pVal"}));
  EXPECT_EQ(NamesOf(shape.get(), 0x104), (V{"Color", "pColor"}));  // the getter, though listed second
  EXPECT_EQ(NamesOf(shape.get(), 0x10), (V{"Width", "pVal"}));     // inherited

  BSTR names[2] = {};
  UINT count = 9;
  ASSERT_EQ(base->GetNames(0x11, names, 2, &count), S_OK);  // cut at the caller's room
  EXPECT_EQ(count, 2u);
  SysFreeString(names[0]);
  SysFreeString(names[1]);
  EXPECT_EQ(base->GetNames(0x999, names, 2, &count), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(count, 0u);
}

TEST_P(SampleLib, MemberDocumentation) {
  EXPECT_EQ(DocOf(Type(1).get(), 0x10).doc, std::optional<std::string>("property Width"));
  EXPECT_EQ(DocOf(Type(0).get(), 1).doc, std::optional<std::string>("method Resized"));
  EXPECT_EQ(DocOf(Type(2).get(), 0x100).doc, std::nullopt);
  EXPECT_EQ(DocOf(Type(2).get(), 0x100).name, "Clone");
  kocom::BStr name;
  EXPECT_EQ(Type(2)->GetDocumentation(0x999, name.put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(SampleLib, IdsOfNamesIgnoreCase) {
  struct Case {
    UINT type;
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<MEMBERID> ids;
  } cases[] = {
      {1, {u"width"}, S_OK, {0x10}},
      {1, {u"SCALE", u"origin", u"Factor"}, S_OK, {0x11, 1, 0}},
      {2, {u"wIdTh"}, S_OK, {0x10}},  // from the base interface
      {2, {u"Item", u"index"}, S_OK, {0x102, 0}},
      {2, {u"color", u"PCOLOR"}, S_OK, {0x104, 0}},            // the getter's parameters
      {1, {u"Internal"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL}},  // vtable only
      {1, {u"Scale", u"Bogus", u"factor"}, DISP_E_UNKNOWNNAME, {0x11, MEMBERID_NIL, 0}},
      {0, {u"resized", u"cancel"}, S_OK, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.names[0]));
    std::vector<std::u16string> copies = c.names;
    std::vector<LPOLESTR> names;
    for (auto& n : copies) names.push_back(n.data());
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(Type(c.type)->GetIDsOfNames(names.data(), UINT(names.size()), ids.data()), c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_P(SampleLib, IsNameAndFindNameGiveTheLibrarysSpelling) {
  std::u16string buffer = u"ishape";
  BOOL found = FALSE;
  ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(buffer, u"IShape");
  buffer = u"FACTOR";  // a parameter is a name of the library too
  ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(buffer, u"Factor");
  buffer = u"Internal";
  ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
  EXPECT_FALSE(found);

  buffer = u"item";
  ITypeInfo* infos[4] = {};
  MEMBERID ids[4] = {};
  USHORT count = 4;
  ASSERT_EQ(lib_->FindName(buffer.data(), 0, infos, ids, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(buffer, u"Item");
  EXPECT_EQ(ids[0], 0x102);
  EXPECT_EQ(DocOf(infos[0], MEMBERID_NIL).name, "IShape");
  infos[0]->Release();

  buffer = u"Shape";
  count = 4;
  ASSERT_EQ(lib_->FindName(buffer.data(), 0, infos, ids, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], MEMBERID_NIL);
  infos[0]->Release();
}

// The header's DISPID constants are the member ids the library carries, one for both accessors.
TEST_P(SampleLib, DispidConstantsAreTheTypeLibrarysMemberIds) {
  struct Case {
    DISPID dispid;
    UINT type;
    const char* name;
  } cases[] = {
      {DISPID__IShapeEvents_Resized, 0, "Resized"},
      {DISPID_IShapeBase_Width, 1, "Width"},
      {DISPID_IShapeBase_Scale, 1, "Scale"},
      {DISPID_IShape_Item, 2, "Item"},
      {DISPID_IShape_Label, 2, "Label"},
      {DISPID_IShape_Color, 2, "Color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int seen = 0;
    for (const auto& [name, f] : FuncsOf(Type(c.type).get()))
      if (name == c.name) {
        EXPECT_EQ(f.memid, c.dispid);
        ++seen;
      }
    EXPECT_GT(seen, 0);
  }
}

TEST_P(SampleLib, HeaderSlotsAgreeWithTheTypeLibrary) {
  struct Case {
    long offset;
    UINT type;
    MEMBERID memid;
    INVOKEKIND invkind;
  } cases[] = {
      {VtableOffset(&IShapeBase::get_Width), 1, 0x10, INVOKE_PROPERTYGET},
      {VtableOffset(&IShapeBase::put_Width), 1, 0x10, INVOKE_PROPERTYPUT},
      {VtableOffset(&IShapeBase::Scale), 1, 0x11, INVOKE_FUNC},
      {VtableOffset(&IShape::Clone), 2, 0x100, INVOKE_FUNC},
      {VtableOffset(&IShape::Attach), 2, 0x101, INVOKE_FUNC},
      {VtableOffset(&IShape::get_Item), 2, 0x102, INVOKE_PROPERTYGET},
      {VtableOffset(&IShape::put_Item), 2, 0x102, INVOKE_PROPERTYPUT},
      {VtableOffset(&IShape::put_Label), 2, 0x103, INVOKE_PROPERTYPUT},
      {VtableOffset(&IShape::put_Color), 2, 0x104, INVOKE_PROPERTYPUT},
      {VtableOffset(&IShape::get_Color), 2, 0x104, INVOKE_PROPERTYGET},
  };
  for (const Case& c : cases) {
    bool seen = false;
    for (const auto& [name, f] : FuncsOf(Type(c.type).get()))
      if (f.memid == c.memid && f.invkind == c.invkind) {
        EXPECT_EQ(f.oVft, c.offset) << name;
        seen = true;
      }
    EXPECT_TRUE(seen) << std::hex << c.memid;
  }
  // Members without an id, and the vtable-only one sitting between them.
  auto byName = [&](UINT type, const char* wanted) {
    for (const auto& [name, f] : FuncsOf(Type(type).get()))
      if (name == wanted) return long(f.oVft);
    return -1L;
  };
  EXPECT_EQ(byName(1, "Name"), VtableOffset(&IShapeBase::Name));
  EXPECT_EQ(byName(3, "Ping"), VtableOffset(&IPlain::Ping));
  EXPECT_EQ(VtableOffset(&IShapeBase::Internal), 10 * 8);
  EXPECT_EQ(byName(1, "Internal"), -1);
}

TEST_P(SampleLib, TypeInfosKeepTheirLibraryAlive) {
  kocom::ComPtr<ITypeInfo> shape = Type(2);
  lib_ = nullptr;
  HREFTYPE ref = 0;
  ASSERT_EQ(shape->GetRefTypeOfImplType(0, &ref), S_OK);
  EXPECT_EQ(NameOfRef(shape.get(), ref), "IShapeBase");
  kocom::ComPtr<ITypeLib> container;
  ASSERT_EQ(shape->GetContainingTypeLib(container.put(), nullptr), S_OK);
  EXPECT_EQ(container->GetTypeInfoCount(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Sources, SampleLib, ::testing::Values(SAMPLE_TLB, SAMPLE_MODULE), [](const auto& info) {
  return info.index == 0 ? std::string("File") : std::string("Module");
});

}  // namespace

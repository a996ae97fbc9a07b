// The server's interface definition compiled to a type library: the types, their order and
// attributes, the parameter naming rules, and slots that agree with the generated header.
#include <gtest/gtest.h>

#include <map>

#include "TypeLibTestUtil.h"
#include "kotessel/KoTessel.h"

using namespace tltest;

namespace {

class ServerLib : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = E_FAIL;
    lib_ = Load(KOTESSEL_TLB, &hr);
    ASSERT_EQ(hr, S_OK);
  }
  kocom::ComPtr<ITypeInfo> Type(UINT i) { return TypeAt(lib_.get(), i); }
  kocom::ComPtr<ITypeLib> lib_;
};

TEST_F(ServerLib, LibraryAndTypes) {
  TLIBATTR* a = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&a), S_OK);
  EXPECT_EQ(a->guid, LIBID_KoTessel);
  EXPECT_EQ(a->wMajorVerNum, 1);
  EXPECT_EQ(a->wMinorVerNum, 0);
  EXPECT_EQ(a->lcid, 0x0409u);
  lib_->ReleaseTLibAttr(a);
  kocom::BStr name, doc;
  ASSERT_EQ(lib_->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.str(), u"KoTessel");
  EXPECT_EQ(doc.str(), u"KoTessel 1.0 Type Library");

  constexpr WORD kDual = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
  struct Case {
    const char* name;
    TYPEKIND kind;
    const char* doc;
    WORD flags;
    WORD funcs;
    std::vector<std::pair<std::string, INT>> impls;
  } cases[] = {
      {"_IDVDemuxerEvents",
       TKIND_DISPATCH,
       "_IDVDemuxerEvents Interface",
       TYPEFLAG_FDISPATCHABLE,
       0,
       {{"IDispatch", 0}}},
      {"CDVDemuxer",
       TKIND_COCLASS,
       "DVDemuxer Class",
       TYPEFLAG_FCANCREATE,
       0,
       {{"IDVDemuxer", IMPLTYPEFLAG_FDEFAULT},
        {"IKoDemuxerTemplate", 0},
        {"_IDVDemuxerEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
      {"IDVDemuxer", TKIND_INTERFACE, "IDVDemuxer Interface", kDual, 3, {{"IKoDemuxerTemplate", 0}}},
      {"IKoDemuxerTemplate", TKIND_INTERFACE, nullptr, kDual, 12, {{"IDispatch", 0}}},
      {"_ITesselEvents", TKIND_DISPATCH, "_ITesselEvents Interface", TYPEFLAG_FDISPATCHABLE, 1, {{"IDispatch", 0}}},
      {"CTessel",
       TKIND_COCLASS,
       "Tessel Class",
       TYPEFLAG_FCANCREATE,
       0,
       {{"ITessel", IMPLTYPEFLAG_FDEFAULT},
        {"IKoVideoFileTemplate", 0},
        {"_ITesselEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
      {"ITessel", TKIND_INTERFACE, "ITessel Interface", kDual, 0, {{"IKoVideoFileTemplate", 0}}},
      {"IKoVideoFileTemplate", TKIND_INTERFACE, nullptr, kDual, 61, {{"IDispatch", 0}}},
  };
  ASSERT_EQ(lib_->GetTypeInfoCount(), std::size(cases));
  for (UINT i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto info = Type(i);
    Doc d = DocOf(info.get(), MEMBERID_NIL);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.doc, c.doc ? std::optional<std::string>(c.doc) : std::nullopt);
    TYPEATTR* t = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&t), S_OK);
    EXPECT_EQ(t->typekind, c.kind);
    EXPECT_EQ(t->wTypeFlags, c.flags);
    EXPECT_EQ(t->cFuncs, c.funcs);
    ASSERT_EQ(t->cImplTypes, c.impls.size());
    info->ReleaseTypeAttr(t);
    for (UINT k = 0; k < c.impls.size(); ++k) {
      HREFTYPE ref = 0;
      INT flags = -1;
      ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
      ASSERT_EQ(info->GetImplTypeFlags(k, &flags), S_OK);
      EXPECT_EQ(NameOfRef(info.get(), ref), c.impls[k].first);
      EXPECT_EQ(flags, c.impls[k].second);
    }
  }
}

TEST_F(ServerLib, ProbeFileKeepsSlot68OutsideTheTypeLibrary) {
  EXPECT_EQ(VtableOffset(&ITessel::ProbeFile), 68 * 8);
  TYPEATTR* t = nullptr;
  auto tessel = Type(6);
  ASSERT_EQ(tessel->GetTypeAttr(&t), S_OK);
  EXPECT_EQ(t->cFuncs, 0);
  EXPECT_EQ(t->cbSizeVft, 69 * 8);
  tessel->ReleaseTypeAttr(t);
  std::u16string probe = u"ProbeFile";
  LPOLESTR names[] = {probe.data()};
  MEMBERID id;
  EXPECT_EQ(tessel->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
}

TEST_F(ServerLib, SlotsAgreeWithTheHeader) {
  auto find = [&](UINT type, MEMBERID memid, INVOKEKIND kind) {
    for (const auto& [name, f] : FuncsOf(Type(type).get()))
      if (f.memid == memid && f.invkind == kind) return long(f.oVft);
    return -1L;
  };
  EXPECT_EQ(find(7, 0x493E1, INVOKE_PROPERTYGET), VtableOffset(&IKoVideoFileTemplate::get_Status));
  EXPECT_EQ(find(7, 0x493E2, INVOKE_FUNC), VtableOffset(&IKoVideoFileTemplate::OpenFile));
  EXPECT_EQ(find(7, 0x493EF, INVOKE_PROPERTYPUT), VtableOffset(&IKoVideoFileTemplate::put_SeekMode));
  EXPECT_EQ(find(7, 0x49413, INVOKE_PROPERTYPUT), VtableOffset(&IKoVideoFileTemplate::put_ExtraDataEnabled));
  EXPECT_EQ(find(3, 0x7A12A, INVOKE_FUNC), VtableOffset(&IKoDemuxerTemplate::Restart));
  EXPECT_EQ(find(3, 0x7A1B6, INVOKE_PROPERTYPUT), VtableOffset(&IKoDemuxerTemplate::put_StreamEnabled));
  EXPECT_EQ(find(2, 1001, INVOKE_FUNC), VtableOffset(&IDVDemuxer::ReceiveVideo));
  EXPECT_EQ(find(2, 1003, INVOKE_FUNC), VtableOffset(&IDVDemuxer::ReceiveAudioSamples));
  EXPECT_EQ(find(4, 1, INVOKE_FUNC), 0);  // dispinterface members have no slot
}

// Getters return [out, retval] pVal, setters take an unnamed [in] value, and the out values of
// the methods (and of StreamsCount) carry the names hosts see.
TEST_F(ServerLib, ParameterNamesFollowTheRules) {
  const std::map<std::string, std::string> retvalNames = {{"GetAddParam", "ParamValue"},
                                                          {"ReadVideo", "pVideo"},
                                                          {"ReadAudio", "pAudio"},
                                                          {"ReadAudioSamples", "pAudio"},
                                                          {"ReadData", "pData"},
                                                          {"ReceiveData", "pData"},
                                                          {"ReceiveVideo", "pData"},
                                                          {"ReceiveAudio", "pData"},
                                                          {"ReceiveAudioSamples", "pData"},
                                                          {"SendData", "pNewStreamsCount"},
                                                          {"StreamsCount", "pStreamsCount"},
                                                          {"StreamIDGetAt", "pStreamID"},
                                                          {"StreamPresent", "pPresent"},
                                                          {"StreamMediaTypeByID", "pMediaType"},
                                                          {"StreamSettingByID", "pSetting"}};
  // The header's stand-in names for unnamed setter values stay out of the type library.
  std::u16string standIn = u"newVal";
  BOOL isName = TRUE;
  ASSERT_EQ(lib_->IsName(standIn.data(), 0, &isName), S_OK);
  EXPECT_FALSE(isName);
  for (UINT type : {2u, 3u, 7u}) {
    auto info = Type(type);
    std::map<MEMBERID, int> seen;
    for (const auto& [name, f] : FuncsOf(info.get())) {
      SCOPED_TRACE(name);
      ++seen[f.memid];
      EXPECT_EQ(f.ret, "HRESULT");
      if (f.params.empty()) continue;
      const ParamView& last = f.params.back();
      // GetNames reaches the getter of a property (it comes first) and every method.
      std::vector<std::string> names = NamesOf(info.get(), f.memid);
      if (f.invkind == INVOKE_PROPERTYPUT) {
        EXPECT_EQ(last.flags, PARAMFLAG_FIN);
        EXPECT_EQ(seen[f.memid], 2) << "setter without a getter before it";
      } else if (last.flags & PARAMFLAG_FRETVAL) {
        EXPECT_EQ(last.flags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
        ASSERT_EQ(names.size(), f.params.size() + 1);
        auto it = retvalNames.find(name);
        // Named ones first: StreamsCount is a getter whose value has its own name.
        EXPECT_EQ(names.back(), it != retvalNames.end() ? it->second : f.invkind == INVOKE_PROPERTYGET ? "pVal" : "?");
      }
    }
  }
}

TEST_F(ServerLib, AutomationTypes) {
  auto find = [&](UINT type, const char* wanted) {
    for (auto& [name, f] : FuncsOf(Type(type).get()))
      if (name == wanted) return f;
    return FuncView{};
  };
  auto types = [](const FuncView& f) {
    std::vector<std::string> out;
    for (const ParamView& p : f.params) out.push_back(p.type);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(types(find(3, "StreamIDGetAt")), (V{"I4", "PTR(UI2)"}));
  EXPECT_EQ(types(find(3, "StreamPresent")), (V{"UI2", "PTR(BOOL)"}));
  EXPECT_EQ(types(find(3, "SendData")), (V{"UNKNOWN", "PTR(I4)"}));
  EXPECT_EQ(types(find(2, "ReceiveAudio")), (V{"R8", "PTR(UNKNOWN)"}));
  EXPECT_EQ(types(find(7, "SetAddParam")), (V{"BSTR", "VARIANT"}));
  EXPECT_EQ(types(find(7, "GetAddParam")), (V{"BSTR", "PTR(VARIANT)"}));
  FuncView event = find(4, "ProcessVideoFile");
  EXPECT_EQ(types(event), (V{"I4", "I4", "PTR(I2)"}));
  ASSERT_EQ(event.params.size(), 3u);
  EXPECT_EQ(event.params[2].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  EXPECT_EQ(event.funckind, FUNC_DISPATCH);
}

}  // namespace

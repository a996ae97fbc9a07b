// The type library carried in the server file, read back through LoadTypeLib from the file.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ServerRegistry.h"
#include "kocom/typeinfo.h"
#include "kotessel/KoTessel.h"

using kotest::Narrow;

namespace {

enum Kind { FUNC = INVOKE_FUNC, GET = INVOKE_PROPERTYGET, PUT = INVOKE_PROPERTYPUT };

struct Member {
  const char16_t* name;
  MEMBERID id;
  Kind kind;
  std::vector<std::u16string> params;  // names after the member's own; unnamed ones absent
};

// IKoVideoFileTemplate in slot order, from slot 7.
const std::vector<Member> kVideoFile = {
    {u"Status", 0x493E1, GET, {u"pVal"}},
    {u"OpenFile", 0x493E2, FUNC, {u"fileName"}},
    {u"CreateVideoFile", 0x493E3, FUNC, {u"fileName"}},
    {u"CloseFile", 0x493E4, FUNC, {}},
    {u"SetAddParam", 0x493E5, FUNC, {u"ParamName", u"ParamValue"}},
    {u"GetAddParam", 0x493E6, FUNC, {u"ParamName", u"ParamValue"}},
    {u"ReadVideo", 0x493E7, FUNC, {u"pVideo"}},
    {u"ReadAudio", 0x493E8, FUNC, {u"Duration", u"pAudio"}},
    {u"ReadAudioSamples", 0x493E9, FUNC, {u"nSamples", u"pAudio"}},
    {u"ReadData", 0x493EA, FUNC, {u"pData"}},
    {u"WriteVideo", 0x493EB, FUNC, {u"pVideo"}},
    {u"WriteAudio", 0x493EC, FUNC, {u"pAudio"}},
    {u"WriteData", 0x493ED, FUNC, {u"pData"}},
    {u"SeekEnabled", 0x493EE, GET, {u"pVal"}},
    {u"SeekMode", 0x493EF, GET, {u"pVal"}},
    {u"SeekMode", 0x493EF, PUT, {}},
    {u"Seek", 0x493F0, FUNC, {u"nVal"}},
    {u"SkipVideo", 0x493F1, FUNC, {u"nVal"}},
    {u"SkipAudio", 0x493F2, FUNC, {u"nVal"}},
    {u"SkipData", 0x493F3, FUNC, {u"nVal"}},
    {u"CompressedVideo", 0x493F4, GET, {u"pVal"}},
    {u"CompressedVideo", 0x493F4, PUT, {}},
    {u"CompressedAudio", 0x493F5, GET, {u"pVal"}},
    {u"CompressedAudio", 0x493F5, PUT, {}},
    {u"CompressedData", 0x493F6, GET, {u"pVal"}},
    {u"CompressedData", 0x493F6, PUT, {}},
    {u"videoFormat", 0x493F7, GET, {u"pVal"}},
    {u"videoFormat", 0x493F7, PUT, {}},
    {u"audioFormat", 0x493F8, GET, {u"pVal"}},
    {u"audioFormat", 0x493F8, PUT, {}},
    {u"dataFormat", 0x493F9, GET, {u"pVal"}},
    {u"dataFormat", 0x493F9, PUT, {}},
    {u"videoCurrentTime", 0x493FA, GET, {u"pVal"}},
    {u"audioCurrentTime", 0x493FB, GET, {u"pVal"}},
    {u"dataCurrentTime", 0x493FC, GET, {u"pVal"}},
    {u"videoDuration", 0x493FD, GET, {u"pVal"}},
    {u"audioDuration", 0x493FE, GET, {u"pVal"}},
    {u"dataDuration", 0x493FF, GET, {u"pVal"}},
    {u"videoTracksCount", 0x49400, GET, {u"pVal"}},
    {u"videoTracksCount", 0x49400, PUT, {}},
    {u"audioTracksCount", 0x49401, GET, {u"pVal"}},
    {u"audioTracksCount", 0x49401, PUT, {}},
    {u"dataTracksCount", 0x49402, GET, {u"pVal"}},
    {u"dataTracksCount", 0x49402, PUT, {}},
    {u"videoTrackNumber", 0x49403, GET, {u"pVal"}},
    {u"videoTrackNumber", 0x49403, PUT, {}},
    {u"audioTrackNumber", 0x49404, GET, {u"pVal"}},
    {u"audioTrackNumber", 0x49404, PUT, {}},
    {u"dataTrackNumber", 0x49405, GET, {u"pVal"}},
    {u"dataTrackNumber", 0x49405, PUT, {}},
    {u"availableVideoFormatsCount", 0x49406, GET, {u"pVal"}},
    {u"availableVideoFormat", 0x49407, GET, {u"Index", u"pVal"}},
    {u"availableAudioFormatsCount", 0x49408, GET, {u"pVal"}},
    {u"availableAudioFormat", 0x49409, GET, {u"Index", u"pVal"}},
    {u"availableDataFormatsCount", 0x4940A, GET, {u"pVal"}},
    {u"availableDataFormat", 0x4940B, GET, {u"Index", u"pVal"}},
    {u"VideoFrameTrasformFilter", 0x4940C, GET, {u"pVal"}},
    {u"ExtraData", 0x49412, GET, {u"pVal"}},
    {u"ExtraData", 0x49412, PUT, {}},
    {u"ExtraDataEnabled", 0x49413, GET, {u"pVal"}},
    {u"ExtraDataEnabled", 0x49413, PUT, {}},
};

const std::vector<Member> kDemuxerTemplate = {
    {u"Restart", 0x7A12A, FUNC, {}},
    {u"Clear", 0x7A134, FUNC, {}},
    {u"ClearStream", 0x7A13E, FUNC, {u"StreamID"}},
    {u"SendData", 0x7A148, FUNC, {u"pData", u"pNewStreamsCount"}},
    {u"ReceiveData", 0x7A152, FUNC, {u"StreamID", u"pData"}},
    {u"StreamsCount", 0x7A184, GET, {u"pStreamsCount"}},
    {u"StreamIDGetAt", 0x7A18E, FUNC, {u"Index", u"pStreamID"}},
    {u"StreamPresent", 0x7A198, FUNC, {u"StreamID", u"pPresent"}},
    {u"StreamMediaTypeByID", 0x7A1A2, FUNC, {u"StreamID", u"pMediaType"}},
    {u"StreamSettingByID", 0x7A1AC, FUNC, {u"StreamID", u"pSetting"}},
    {u"StreamEnabled", 0x7A1B6, GET, {u"StreamID", u"pVal"}},
    {u"StreamEnabled", 0x7A1B6, PUT, {u"StreamID"}},
};

const std::vector<Member> kDemuxer = {
    {u"ReceiveVideo", 0x3E9, FUNC, {u"pData"}},
    {u"ReceiveAudio", 0x3EA, FUNC, {u"Duration", u"pData"}},
    {u"ReceiveAudioSamples", 0x3EB, FUNC, {u"nSamples", u"pData"}},
};

const std::vector<Member> kTesselEvents = {
    {u"ProcessVideoFile", 1, FUNC, {u"ID", u"Percent", u"Cancel"}},
};

struct TypeRow {
  TYPEKIND kind;
  const char16_t* name;
  const char16_t* doc;  // null: none
  const GUID* guid;
  WORD flags;  // expected to be set
  const std::vector<Member>* members;
  int firstSlot;  // of the members, for interfaces
};

const std::vector<Member> kNone;

// Methods (not getters) whose last parameter is an [out, retval] value.
const std::set<std::u16string> kReturning = {
    u"GetAddParam",       u"ReadVideo",    u"ReadAudio",     u"ReadAudioSamples",    u"ReadData",
    u"SendData",          u"ReceiveData",  u"StreamIDGetAt", u"StreamPresent",       u"StreamMediaTypeByID",
    u"StreamSettingByID", u"ReceiveVideo", u"ReceiveAudio",  u"ReceiveAudioSamples",
};

const TypeRow kTypes[] = {
    {TKIND_DISPATCH, u"_IDVDemuxerEvents", u"_IDVDemuxerEvents Interface", &DIID__IDVDemuxerEvents,
     TYPEFLAG_FDISPATCHABLE, &kNone, 0},
    {TKIND_COCLASS, u"CDVDemuxer", u"DVDemuxer Class", &CLSID_CDVDemuxer, TYPEFLAG_FCANCREATE, nullptr, 0},
    {TKIND_INTERFACE, u"IDVDemuxer", u"IDVDemuxer Interface", &IID_IDVDemuxer, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION,
     &kDemuxer, 19},
    {TKIND_INTERFACE, u"IKoDemuxerTemplate", nullptr, &IID_IKoDemuxerTemplate, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION,
     &kDemuxerTemplate, 7},
    {TKIND_DISPATCH, u"_ITesselEvents", u"_ITesselEvents Interface", &DIID__ITesselEvents, TYPEFLAG_FDISPATCHABLE,
     &kTesselEvents, 0},
    {TKIND_COCLASS, u"CTessel", u"Tessel Class", &CLSID_CTessel, TYPEFLAG_FCANCREATE, nullptr, 0},
    {TKIND_INTERFACE, u"ITessel", u"ITessel Interface", &IID_ITessel, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, &kNone,
     0},
    {TKIND_INTERFACE, u"IKoVideoFileTemplate", nullptr, &IID_IKoVideoFileTemplate,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, &kVideoFile, 7},
};

struct TypeAttr {
  ITypeInfo* info;
  TYPEATTR* attr = nullptr;
  explicit TypeAttr(ITypeInfo* i) : info(i) { info->GetTypeAttr(&attr); }
  ~TypeAttr() {
    if (attr != nullptr) info->ReleaseTypeAttr(attr);
  }
};

std::u16string Str(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

class TypeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = reg_.LoadedPath("KoTessel.so");
    ASSERT_FALSE(path_.empty());
    ASSERT_EQ(LoadTypeLib(path_.c_str(), lib_.put()), S_OK);
    ASSERT_TRUE(lib_);
  }

  kotest::ServerRegistry reg_;
  std::u16string path_;
  kocom::ComPtr<ITypeLib> lib_;
};

TEST_F(TypeLibraryTest, LibraryAttributesAndHelpString) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_KoTessel);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x0409u);
  lib_->ReleaseTLibAttr(attr);
  kocom::BStr name, doc;
  ASSERT_EQ(lib_->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(Str(name.get()), u"KoTessel");
  EXPECT_EQ(Str(doc.get()), u"KoTessel 1.0 Type Library");
}

TEST_F(TypeLibraryTest, EightDescriptionsInOrderWithTheirMembers) {
  ASSERT_EQ(lib_->GetTypeInfoCount(), 8u);
  for (UINT i = 0; i < 8; ++i) {
    const TypeRow& row = kTypes[i];
    SCOPED_TRACE(Narrow(row.name));
    kocom::BStr name, doc;
    ASSERT_EQ(lib_->GetDocumentation(static_cast<INT>(i), name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(Str(name.get()), row.name);
    EXPECT_EQ(Str(doc.get()), row.doc != nullptr ? row.doc : u"");

    kocom::ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib_->GetTypeInfo(i, info.put()), S_OK);
    TypeAttr ta(info.get());
    ASSERT_NE(ta.attr, nullptr);
    EXPECT_EQ(ta.attr->typekind, row.kind);
    EXPECT_EQ(ta.attr->guid, *row.guid);
    EXPECT_EQ(ta.attr->wTypeFlags & row.flags, row.flags);
    if (row.members == nullptr) continue;
    ASSERT_EQ(ta.attr->cFuncs, row.members->size());
    for (UINT f = 0; f < ta.attr->cFuncs; ++f) {
      const Member& m = (*row.members)[f];
      SCOPED_TRACE(Narrow(m.name) + " #" + std::to_string(f));
      FUNCDESC* fd = nullptr;
      ASSERT_EQ(info->GetFuncDesc(f, &fd), S_OK);
      EXPECT_EQ(fd->memid, m.id);
      EXPECT_EQ(fd->invkind, static_cast<INVOKEKIND>(m.kind));
      EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
      if (row.kind == TKIND_INTERFACE) {
        EXPECT_EQ(fd->oVft, static_cast<SHORT>((row.firstSlot + f) * sizeof(void*)));
      }
      BSTR names[8] = {};
      UINT got = 0;
      ASSERT_EQ(info->GetNames(m.id, names, 8, &got), S_OK);
      // Accessors share a name: GetNames gives the first (the getter's) parameter names.
      if (m.kind != PUT) {
        std::vector<std::u16string> expected{m.name};
        expected.insert(expected.end(), m.params.begin(), m.params.end());
        std::vector<std::u16string> actual;
        for (UINT k = 0; k < got; ++k) actual.push_back(Str(names[k]));
        EXPECT_EQ(actual, expected);
      }
      for (UINT k = 0; k < got; ++k) SysFreeString(names[k]);
      // Getters and the methods with an out value end in [out, retval]; the rest take
      // only [in] parameters.
      if (row.kind == TKIND_INTERFACE && fd->cParams > 0) {
        const bool retval = m.kind == GET || kReturning.count(m.name) != 0;
        USHORT last = fd->lprgelemdescParam[fd->cParams - 1].paramdesc.wParamFlags;
        if (retval)
          EXPECT_EQ(last & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
        else
          EXPECT_EQ(last & (PARAMFLAG_FIN | PARAMFLAG_FOUT), PARAMFLAG_FIN);
      }
      info->ReleaseFuncDesc(fd);
    }
  }
}

TEST_F(TypeLibraryTest, ITesselShowsNoMemberButKeepsSlot68) {
  kocom::ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ITessel, info.put()), S_OK);
  TypeAttr ta(info.get());
  ASSERT_NE(ta.attr, nullptr);
  EXPECT_EQ(ta.attr->cFuncs, 0);
  EXPECT_EQ(ta.attr->cImplTypes, 1);
  // Slots 0..68: the inherited 68 plus ProbeFile, which the library does not describe.
  EXPECT_EQ(ta.attr->cbSizeVft, 69 * sizeof(void*));
  HREFTYPE ref = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
  kocom::ComPtr<ITypeInfo> base;
  ASSERT_EQ(info->GetRefTypeInfo(ref, base.put()), S_OK);
  TypeAttr ba(base.get());
  EXPECT_EQ(ba.attr->guid, IID_IKoVideoFileTemplate);
  EXPECT_EQ(ba.attr->cbSizeVft, 68 * sizeof(void*));
}

TEST_F(TypeLibraryTest, CoclassesNameDefaultAndSourceInterfaces) {
  struct Row {
    const CLSID* clsid;
    const IID* impl[3];
    int flags[3];
  };
  const Row rows[] = {
      {&CLSID_CDVDemuxer,
       {&IID_IDVDemuxer, &IID_IKoDemuxerTemplate, &DIID__IDVDemuxerEvents},
       {IMPLTYPEFLAG_FDEFAULT, 0, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}},
      {&CLSID_CTessel,
       {&IID_ITessel, &IID_IKoVideoFileTemplate, &DIID__ITesselEvents},
       {IMPLTYPEFLAG_FDEFAULT, 0, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Narrow(kotest::GuidString(*r.clsid)));
    kocom::ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(*r.clsid, info.put()), S_OK);
    TypeAttr ta(info.get());
    ASSERT_EQ(ta.attr->cImplTypes, 3);
    for (UINT k = 0; k < 3; ++k) {
      INT flags = -1;
      ASSERT_EQ(info->GetImplTypeFlags(k, &flags), S_OK);
      EXPECT_EQ(flags, r.flags[k]);
      HREFTYPE ref = 0;
      ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
      kocom::ComPtr<ITypeInfo> impl;
      ASSERT_EQ(info->GetRefTypeInfo(ref, impl.put()), S_OK);
      TypeAttr ia(impl.get());
      EXPECT_EQ(ia.attr->guid, *r.impl[k]);
    }
  }
}

TEST_F(TypeLibraryTest, EventHasItsHelpStringAndByReferenceCancel) {
  kocom::ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(DIID__ITesselEvents, info.put()), S_OK);
  kocom::BStr doc;
  ASSERT_EQ(info->GetDocumentation(1, nullptr, doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(Str(doc.get()), u"method ProcessVideoFile");
  FUNCDESC* fd = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &fd), S_OK);
  ASSERT_EQ(fd->cParams, 3);
  EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, VT_I4);
  EXPECT_EQ(fd->lprgelemdescParam[1].tdesc.vt, VT_I4);
  EXPECT_EQ(fd->lprgelemdescParam[2].tdesc.vt, VT_PTR);
  EXPECT_EQ(fd->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_I2);
  EXPECT_EQ(fd->lprgelemdescParam[2].paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT),
            PARAMFLAG_FIN | PARAMFLAG_FOUT);
  info->ReleaseFuncDesc(fd);
}

// A member's help string is the /// text of the interface file, the text the header and the API
// reference carry: units and what happens at the end of the stream.
TEST_F(TypeLibraryTest, MembersCarryTheReferenceText) {
  kocom::ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_IKoVideoFileTemplate, info.put()), S_OK);
  const struct {
    MEMBERID id;
    const char16_t* says;
  } kCases[] = {
      {DISPID_IKoVideoFileTemplate_ReadAudio, u"Duration is in milliseconds"},
      {DISPID_IKoVideoFileTemplate_ReadAudioSamples, u"at the end of the stream"},
      {DISPID_IKoVideoFileTemplate_Seek, u"milliseconds"},
      {DISPID_IKoVideoFileTemplate_OpenFile, u"KOTESSEL_E_FILE_FORMAT"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    kocom::BStr doc;
    ASSERT_EQ(info->GetDocumentation(c.id, nullptr, doc.put(), nullptr, nullptr), S_OK);
    EXPECT_NE(Str(doc.get()).find(c.says), std::u16string::npos) << Narrow(Str(doc.get()));
  }
}

}  // namespace

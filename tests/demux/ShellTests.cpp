// The error table, ReportError and the class-info helpers both server classes share.
#include <gtest/gtest.h>

#include <string>

#include "TestEnv.h"
#include "kocom/atl/ComModule.h"
#include "kocom/kocom.h"
#include "kotessel/KoTessel.h"
#include "shell/Shell.h"

KOCOM_DEFINE_MODULE(kocom::atl::ComModule, g_testModule)

namespace {

using kotessel::LookupError;
using kotessel::ReportError;

std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

struct Row {
  uint32_t code;
  uint32_t hr;
  const char16_t* message;
};

// Every row a host may see, as hosts compare them.
const Row kRows[] = {
    {1, 0x80040301, u"Busy error."},
    {2, 0x80040302, u"Memory error."},
    {3, 0x80040303, u"File access error."},
    {4, 0x80040304, u"File format error."},
    {5, 0x80040305, u"Video format unsupported."},
    {6, 0x80040306, u"Audio format unsupported."},
    {7, 0x80040307, u"Invalid operation."},
    {8, 0x80040308, u"Invalid argument."},
    {9, 0x80040309, u"Control not installed."},
    {10, 0x8004030A, u"Index out of range."},
    {11, 0x80040401, u"QuickTime container not correct."},
    {12, 0x80040402, u"QuickTime video description not correct."},
    {13, 0x80040403, u"QuickTime audio description not correct."},
    {14, 0x80040404, u"QuickTime audio codec not installed."},
    {15, 0x80040405, u"QuickTime video codec is not installed."},
    {16, 0x80040501, u"AVI container not correct."},
    {17, 0x80040502, u"ACM audio codec is not installed."},
    {18, 0x80040503, u"ACM video codec is not installed."},
    {19, 0x80040601, u"DVD content protected data."},
    {20, 0x80040701, u"Output Driver error."},
    {21, 0x80040702, u"Input Driver error."},
    {22, 0x80040703, u"Mixer Driver error."},
    {23, 0x80040704, u"Aspi Driver error."},
    {24, 0x80040705, u"The stream is closed or unavailable."},
    {29, 0x8004030D, u"Frame Not Converting"},
    // Gaps and everything past the end fall to the last row.
    {25, 0x80040300, u"Unexpected error."},
    {26, 0x80040300, u"Unexpected error."},
    {27, 0x80040300, u"Unexpected error."},
    {28, 0x80040300, u"Unexpected error."},
    {30, 0x80040300, u"Unexpected error."},
    {0xFFFFFFFF, 0x80040300, u"Unexpected error."},
};

TEST(ErrorTable, EveryCodeMapsToItsHResultAndMessage) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code);
    EXPECT_EQ(static_cast<uint32_t>(LookupError(r.code).hr), r.hr);
    EXPECT_EQ(Str(LookupError(r.code).message), Str(r.message));
  }
  EXPECT_EQ(LookupError(0).hr, S_OK);
}

// The thread's error information, taken (and so cleared) with GetErrorInfo.
struct Published {
  bool present = false;
  std::u16string description, source, helpFile;
  GUID iid{};
  DWORD helpContext = 0xFFFFFFFF;
};
Published TakeErrorInfo() {
  Published p;
  kocom::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return p;
  p.present = true;
  kocom::BStr d, s, h;
  info->GetDescription(d.put());
  info->GetSource(s.put());
  info->GetHelpFile(h.put());
  info->GetGUID(&p.iid);
  info->GetHelpContext(&p.helpContext);
  p.description = d.str();
  p.source = s.str();
  p.helpFile = h.str();
  return p;
}

TEST(ReportError, CodeZeroLeavesTheThreadsErrorInformationAlone) {
  kotessel::ReportError(3, CLSID_CTessel, IID_ITessel);
  EXPECT_EQ(ReportError(0, CLSID_CDVDemuxer, IID_IDVDemuxer), S_OK);
  Published p = TakeErrorInfo();
  ASSERT_TRUE(p.present);
  EXPECT_EQ(p.description, u"File access error.");
  EXPECT_TRUE(p.iid == IID_ITessel);
}

TEST(ReportError, PublishesMessageInterfaceAndRegisteredProgId) {
  demuxtest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
  EXPECT_EQ(static_cast<uint32_t>(ReportError(8, CLSID_CDVDemuxer, IID_IDVDemuxer)), 0x80040308u);
  Published p = TakeErrorInfo();
  ASSERT_TRUE(p.present);
  EXPECT_EQ(p.description, u"Invalid argument.");
  EXPECT_EQ(p.source, u"");
  EXPECT_TRUE(p.iid == IID_IDVDemuxer);
  EXPECT_EQ(p.helpFile, u"");
  EXPECT_EQ(p.helpContext, 0u);

  demuxtest::WriteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
  EXPECT_EQ(static_cast<uint32_t>(ReportError(29, CLSID_CDVDemuxer, IID_IDVDemuxer)), 0x8004030Du);
  p = TakeErrorInfo();
  ASSERT_TRUE(p.present);
  EXPECT_EQ(p.description, u"Frame Not Converting");
  EXPECT_EQ(p.source, u"KoTessel.DVDemuxer.1");
  demuxtest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
}

TEST(ClassInfo, SourceGuidOnlyForTheDefaultSourceKind) {
  GUID g{};
  EXPECT_EQ(kotessel::SourceInterfaceGuid(1, DIID__ITesselEvents, &g), S_OK);
  EXPECT_TRUE(g == DIID__ITesselEvents);
  for (DWORD kind : {0u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    g = DIID__ITesselEvents;
    EXPECT_EQ(kotessel::SourceInterfaceGuid(kind, DIID__ITesselEvents, &g), E_INVALIDARG);
    EXPECT_TRUE(g == GUID_NULL);
  }
  EXPECT_EQ(kotessel::SourceInterfaceGuid(1, DIID__ITesselEvents, nullptr), E_POINTER);
}

TEST(ClassInfo, ClassInfoNeedsTheRegisteredTypeLibrary) {
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_TRUE(FAILED(kotessel::RegisteredClassInfo(CLSID_CDVDemuxer, &info)));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(kotessel::RegisteredClassInfo(CLSID_CDVDemuxer, nullptr), E_POINTER);
}

TEST(TypeInfo, IndexAndPointerChecksComeFirst) {
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(kotessel::ModuleTypeInfo(nullptr, 1, IID_IDVDemuxer, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(kotessel::ModuleTypeInfo(nullptr, 0, IID_IDVDemuxer, nullptr), E_POINTER);
  EXPECT_EQ(kotessel::ModuleTypeInfoCount(nullptr, IID_IDVDemuxer, nullptr), E_POINTER);
}

}  // namespace

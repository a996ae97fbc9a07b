// The error table, ReportError and the class-info helpers both server classes share.
#include <gtest/gtest.h>

#include <string>

#include "ServerRegistry.h"
#include "kocom/atl/ComModule.h"
#include "kocom/kocom.h"
#include "kotessel/KoTessel.h"
#include "shell/Shell.h"

KOCOM_DEFINE_MODULE(kocom::atl::ComModule, g_testModule)

namespace {

using kotessel::shell::ReportError;

// A private registry for the whole run: the ProgID cases write into it.
class RegistryEnvironment : public ::testing::Environment {
  kotest::ServerRegistry registry_;
};
[[maybe_unused]] const auto* const kRegistry = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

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
  kotessel::shell::ReportError(3, CLSID_CTessel, IID_ITessel);
  EXPECT_EQ(ReportError(0, CLSID_CDVDemuxer, IID_IDVDemuxer), S_OK);
  Published p = TakeErrorInfo();
  ASSERT_TRUE(p.present);
  EXPECT_EQ(p.description, u"File access error.");
  EXPECT_TRUE(p.iid == IID_ITessel);
}

TEST(ReportError, PublishesMessageInterfaceAndRegisteredProgId) {
  kotest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
  EXPECT_EQ(static_cast<uint32_t>(ReportError(8, CLSID_CDVDemuxer, IID_IDVDemuxer)), 0x80040308u);
  Published p = TakeErrorInfo();
  ASSERT_TRUE(p.present);
  EXPECT_EQ(p.description, u"Invalid argument.");
  EXPECT_EQ(p.source, u"");
  EXPECT_TRUE(p.iid == IID_IDVDemuxer);
  EXPECT_EQ(p.helpFile, u"");
  EXPECT_EQ(p.helpContext, 0u);

  kotest::WriteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
  EXPECT_EQ(static_cast<uint32_t>(ReportError(29, CLSID_CDVDemuxer, IID_IDVDemuxer)), 0x8004030Du);
  p = TakeErrorInfo();
  ASSERT_TRUE(p.present);
  EXPECT_EQ(p.description, u"Frame Not Converting");
  EXPECT_EQ(p.source, u"KoTessel.DVDemuxer.1");
  kotest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
}

TEST(ClassInfo, SourceGuidOnlyForTheDefaultSourceKind) {
  GUID g{};
  EXPECT_EQ(kotessel::shell::SourceInterfaceGuid(1, DIID__ITesselEvents, &g), S_OK);
  EXPECT_TRUE(g == DIID__ITesselEvents);
  for (DWORD kind : {0u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    g = DIID__ITesselEvents;
    EXPECT_EQ(kotessel::shell::SourceInterfaceGuid(kind, DIID__ITesselEvents, &g), E_INVALIDARG);
    EXPECT_TRUE(g == GUID_NULL);
  }
  EXPECT_EQ(kotessel::shell::SourceInterfaceGuid(1, DIID__ITesselEvents, nullptr), E_POINTER);
}

TEST(ClassInfo, ClassInfoNeedsTheRegisteredTypeLibrary) {
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_TRUE(FAILED(kotessel::shell::RegisteredClassInfo(CLSID_CDVDemuxer, &info)));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(kotessel::shell::RegisteredClassInfo(CLSID_CDVDemuxer, nullptr), E_POINTER);
}

TEST(TypeInfo, IndexAndPointerChecksComeFirst) {
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(kotessel::shell::ModuleTypeInfo(nullptr, 1, IID_IDVDemuxer, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(kotessel::shell::ModuleTypeInfo(nullptr, 0, IID_IDVDemuxer, nullptr), E_POINTER);
  EXPECT_EQ(kotessel::shell::ModuleTypeInfoCount(nullptr, IID_IDVDemuxer, nullptr), E_POINTER);
}

}  // namespace

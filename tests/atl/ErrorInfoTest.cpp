#include <gtest/gtest.h>

#include "RegistryFixture.h"
#include "kocom/atl/ErrorInfo.h"
#include "kocom/atl/Registrar.h"

using kocom::BStr;
using kocom::ComPtr;
using namespace atltest;

namespace {

constexpr CLSID kRegistered{0x51A0E001, 0x7B7C, 0x4E11, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x01}};
constexpr CLSID kUnregistered{0x51A0E002, 0x7B7C, 0x4E11, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x02}};
constexpr IID kInterface{0x51A0E003, 0x7B7C, 0x4E11, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x03}};

TEST(ErrorInfo, PublishesInterfaceSourceAndDescription) {
  kocom::atl::Registrar r;
  ASSERT_EQ(r.StringRegister(u"HKCR { AtlTest.Err.1 = s 'Err' { CLSID = s '{51A0E001-7B7C-4E11-8001-001122334401}' }\n"
                             u"NoRemove CLSID { '{51A0E001-7B7C-4E11-8001-001122334401}' = s 'Err'"
                             u" { ProgID = s 'AtlTest.Err.1' } } }"),
            S_OK);
  struct Case {
    const char* name;
    const CLSID* clsid;
    const char16_t* source;
  } cases[] = {{"registered class", &kRegistered, u"AtlTest.Err.1"}, {"unregistered class", &kUnregistered, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(kocom::atl::SetErrorInfoFor(*c.clsid, kInterface, u"File access error."), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    ASSERT_TRUE(info);
    GUID g{};
    EXPECT_EQ(info->GetGUID(&g), S_OK);
    EXPECT_EQ(g, kInterface);
    BStr source, description, helpFile;
    EXPECT_EQ(info->GetSource(source.put()), S_OK);
    EXPECT_EQ(source.view(), std::u16string_view(c.source));
    EXPECT_EQ(info->GetDescription(description.put()), S_OK);
    EXPECT_EQ(description.view(), u"File access error.");
    EXPECT_EQ(info->GetHelpFile(helpFile.put()), S_OK);
    EXPECT_TRUE(helpFile.empty());
    DWORD context = 99;
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);
  }
}

TEST(ErrorInfo, ReplacesWhatTheThreadHeld) {
  ASSERT_EQ(kocom::atl::SetErrorInfoFor(kUnregistered, kInterface, u"first"), S_OK);
  ASSERT_EQ(kocom::atl::SetErrorInfoFor(kUnregistered, kInterface, u"Frame Not Converting"), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  BStr description;
  info->GetDescription(description.put());
  EXPECT_EQ(description.view(), u"Frame Not Converting");
  // Taken once, gone.
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
}

}  // namespace

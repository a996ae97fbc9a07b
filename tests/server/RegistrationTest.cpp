// What DllRegisterServer and DllUnregisterServer leave in the registry.
#include <gtest/gtest.h>

#include "ServerRegistry.h"
#include "kocom/typeinfo.h"
#include "kotessel/KoTessel.h"

using kotest::Narrow;
using kotest::RegKeyExists;
using kotest::RegSubkeys;
using kotest::RegValue;
using kotest::RegValueNames;

namespace {

const std::string kServer = "KoTessel.so";

struct ClassKeys {
  const CLSID* clsid;
  std::u16string progId, viProgId, friendly;
};

const ClassKeys kClasses[] = {
    {&CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1", u"KoTessel.DVDemuxer", u"CDVDemuxer Object"},
    {&CLSID_CTessel, u"KoTessel.Tessel.1", u"KoTessel.Tessel", u"CTessel Object"},
};

std::u16string ClassKey(const ClassKeys& c) { return u"CLSID\\" + kotest::GuidString(*c.clsid); }

std::u16string AppId() { return kotest::GuidString(LIBID_KoTessel); }

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(reg_.Register(kServer), S_OK); }
  kotest::ServerRegistry reg_;
};

TEST_F(RegistrationTest, WritesEveryKeyAndValueOfTheScripts) {
  const std::u16string path = reg_.LoadedPath(kServer);
  ASSERT_FALSE(path.empty());
  // The full path of the server file, unquoted.
  EXPECT_EQ(path.front(), u'/');
  EXPECT_TRUE(path.ends_with(u"/KoTessel.so"));
  for (const ClassKeys& c : kClasses) {
    SCOPED_TRACE(Narrow(c.progId));
    const std::u16string clsid = kotest::GuidString(*c.clsid);
    const std::u16string key = ClassKey(c);
    struct Row {
      std::u16string key, name, value;
    };
    const Row rows[] = {
        {c.progId, u"", c.friendly},
        {c.progId + u"\\CLSID", u"", clsid},
        {c.viProgId, u"", c.friendly},
        {c.viProgId + u"\\CLSID", u"", clsid},
        {c.viProgId + u"\\CurVer", u"", c.progId},
        {key, u"", c.friendly},
        {key, u"AppID", AppId()},
        {key + u"\\ProgID", u"", c.progId},
        {key + u"\\VersionIndependentProgID", u"", c.viProgId},
        {key + u"\\InprocServer32", u"", path},
        {key + u"\\InprocServer32", u"ThreadingModel", u"apartment"},
        {key + u"\\TypeLib", u"", kotest::GuidString(LIBID_KoTessel)},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(Narrow(r.key + u" : " + r.name));
      EXPECT_EQ(RegValue(r.key, r.name), r.value);
    }
    // Nothing else under the class key: one clean set.
    EXPECT_EQ(RegSubkeys(key), (std::vector<std::u16string>{u"InprocServer32", u"ProgID", u"Programmable", u"TypeLib",
                                                            u"VersionIndependentProgID"}));
    EXPECT_EQ(RegValueNames(key), (std::vector<std::u16string>{u"", u"AppID"}));
    EXPECT_TRUE(RegSubkeys(key + u"\\Programmable").empty());
    EXPECT_TRUE(RegValueNames(key + u"\\Programmable").empty());
    EXPECT_EQ(RegSubkeys(c.progId), std::vector<std::u16string>{u"CLSID"});
    EXPECT_EQ(RegSubkeys(c.viProgId), (std::vector<std::u16string>{u"CLSID", u"CurVer"}));
  }
  EXPECT_EQ(RegValue(u"AppID\\" + AppId()), u"KoTessel");
  EXPECT_EQ(RegValue(u"AppID\\KoTessel.DLL", u"AppID"), AppId());
  EXPECT_EQ(RegValueNames(u"AppID\\KoTessel.DLL"), std::vector<std::u16string>{u"AppID"});
}

TEST_F(RegistrationTest, SecondRegistrationDropsStaleSubkeysOfTheClassKeys) {
  for (const ClassKeys& c : kClasses) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey(c) + u"\\Stale\\Deeper").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey(c) + u"\\Programmable\\Old").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  ASSERT_EQ(reg_.Register(kServer), S_OK);
  for (const ClassKeys& c : kClasses) {
    SCOPED_TRACE(Narrow(c.progId));
    EXPECT_FALSE(RegKeyExists(ClassKey(c) + u"\\Stale"));
    EXPECT_TRUE(RegSubkeys(ClassKey(c) + u"\\Programmable").empty());
    EXPECT_EQ(RegSubkeys(ClassKey(c)).size(), 5u);
    EXPECT_EQ(RegValue(ClassKey(c) + u"\\InprocServer32", u"ThreadingModel"), u"apartment");
  }
}

TEST_F(RegistrationTest, UnregistrationRemovesTheKeysButKeepsClsidAndAppId) {
  // Keys of other servers under CLSID and AppID must survive.
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-0000000000AB}", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);

  ASSERT_EQ(reg_.Unregister(kServer), S_OK);
  for (const ClassKeys& c : kClasses) {
    SCOPED_TRACE(Narrow(c.progId));
    EXPECT_FALSE(RegKeyExists(c.progId));
    EXPECT_FALSE(RegKeyExists(c.viProgId));
    EXPECT_FALSE(RegKeyExists(ClassKey(c)));
  }
  EXPECT_FALSE(RegKeyExists(u"AppID\\" + AppId()));
  EXPECT_FALSE(RegKeyExists(u"AppID\\KoTessel.DLL"));
  EXPECT_TRUE(RegKeyExists(u"CLSID"));
  EXPECT_TRUE(RegKeyExists(u"AppID"));
  EXPECT_TRUE(RegKeyExists(u"CLSID\\{00000000-0000-0000-0000-0000000000AB}"));
  EXPECT_FALSE(RegKeyExists(u"TypeLib\\" + kotest::GuidString(LIBID_KoTessel)));

  // And registering again brings everything back.
  ASSERT_EQ(reg_.Register(kServer), S_OK);
  EXPECT_EQ(RegValue(u"KoTessel.Tessel\\CurVer"), u"KoTessel.Tessel.1");
}

TEST_F(RegistrationTest, ThreadLocaleIsGivenBack) {
  ASSERT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(reg_.Register(kServer), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_EQ(reg_.Unregister(kServer), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
}

TEST_F(RegistrationTest, TypeLibraryIsRegistered) {
  kocom::ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadRegTypeLib(LIBID_KoTessel, 1, 0, 0, lib.put()), S_OK);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->GetTypeInfoCount(), 8u);
  // Under its own locale and under the neutral one, where the platform's universal marshaler
  // looks; unregistration takes both.
  const std::u16string version = u"TypeLib\\" + kotest::GuidString(LIBID_KoTessel) + u"\\1.0\\";
  EXPECT_EQ(RegValue(version + u"409\\win64"), reg_.LoadedPath(kServer));
  EXPECT_EQ(RegValue(version + u"0\\win64"), reg_.LoadedPath(kServer));
  EXPECT_EQ(reg_.Unregister(kServer), S_OK);
  EXPECT_FALSE(RegKeyExists(u"TypeLib\\" + kotest::GuidString(LIBID_KoTessel)));
}

TEST_F(RegistrationTest, ProgIdsResolveToTheClasses) {
  for (const ClassKeys& c : kClasses) {
    SCOPED_TRACE(Narrow(c.progId));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(c.progId.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);
    EXPECT_EQ(CLSIDFromProgID(c.viProgId.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(*c.clsid, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), c.progId);
    CoTaskMemFree(progId);
  }
}

}  // namespace

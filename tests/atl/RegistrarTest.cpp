#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "RegistryFixture.h"
#include "kocom/atl/Registrar.h"

using kocom::atl::Registrar;
using namespace atltest;

namespace {

TEST(Registrar, WritesKeysValuesAndReplacements) {
  Registrar r;
  ASSERT_EQ(r.AddReplacement(u"ClsId", u"{00000000-1111-2222-3333-444444444444}"), S_OK);
  ASSERT_EQ(r.AddReplacement(u"PATH", u"/opt/it's here/mod.so"), S_OK);
  const char16_t* script =
      u"HKCR\n"
      u"{\n"
      u"  RegTest.Thing.1 = s 'Thing Class'\n"
      u"  {\n"
      u"    CLSID = s '%CLSID%'\n"
      u"  }\n"
      u"  noremove 'Reg Test' {\n"
      u"    ForceRemove %ClsId% = s '100%% sure'\n"
      u"    {\n"
      u"      InprocServer32 = s '%PATH%' { val ThreadingModel = s 'apartment' }\n"
      u"      val Count = d '42'\n"
      u"      val Mask = d '0xFFFFFFFF'\n"
      u"      'it''s quoted' = d 7\n"
      u"    }\n"
      u"  }\n"
      u"}\n"
      u"HKEY_CLASSES_ROOT { RegTest.Second }\n";
  ASSERT_EQ(r.StringRegister(script), S_OK) << Narrow(r.LastError());
  EXPECT_EQ(StringValue(u"RegTest.Thing.1"), u"Thing Class");
  EXPECT_EQ(StringValue(u"RegTest.Thing.1\\CLSID"), u"{00000000-1111-2222-3333-444444444444}");
  const char16_t* cls = u"Reg Test\\{00000000-1111-2222-3333-444444444444}";
  EXPECT_EQ(StringValue(cls), u"100% sure");
  EXPECT_EQ(DwordValue(cls, u"Count"), 42u);
  EXPECT_EQ(DwordValue(cls, u"Mask"), 0xFFFFFFFFu);
  EXPECT_EQ(StringValue(u"Reg Test\\{00000000-1111-2222-3333-444444444444}\\InprocServer32"), u"/opt/it's here/mod.so");
  EXPECT_EQ(StringValue(u"Reg Test\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", u"ThreadingModel"),
            u"apartment");
  EXPECT_EQ(DwordValue(u"Reg Test\\{00000000-1111-2222-3333-444444444444}\\it's quoted", nullptr), 7u);
  EXPECT_TRUE(KeyExists(u"RegTest.Second"));
  EXPECT_TRUE(r.LastError().empty());
}

// Counts how often the store file is replaced while fn runs.
template <class Fn>
int StoreReplacements(Fn fn) {
  const std::string store = std::getenv("KOCOM_REGISTRY");
  const std::string dir = store.substr(0, store.rfind('/')), name = store.substr(store.rfind('/') + 1);
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO);
  fn();
  int count = 0;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && name == e->name) ++count;
      p += sizeof(inotify_event) + e->len;
    }
  close(fd);
  return count;
}

TEST(Registrar, AScriptIsSavedInOneReplacementOfTheStore) {
  const char16_t* script =
      u"HKCR { NoRemove Batch { One = s '1' { Two = s '2' { val Three = d 3 } } Four = s '4' } }\n";
  Registrar r;
  EXPECT_EQ(StoreReplacements([&] { EXPECT_EQ(r.StringRegister(script), S_OK); }), 1);
  EXPECT_EQ(StringValue(u"Batch\\One\\Two"), u"2");
  EXPECT_EQ(DwordValue(u"Batch\\One\\Two", u"Three"), 3u);
  EXPECT_EQ(StoreReplacements([&] { EXPECT_EQ(r.StringUnregister(script), S_OK); }), 1);
  EXPECT_FALSE(KeyExists(u"Batch\\One"));
}

TEST(Registrar, RemovalKeepsNoRemoveKeysAndWhatTheyHold) {
  CreateKey(u"Shared\\Foreign");
  const char16_t* script =
      u"HKCR {\n"
      u"  NoRemove Shared {\n"
      u"    Mine = s 'x' { Deep { Deeper } }\n"
      u"    val Named = s 'n'\n"
      u"  }\n"
      u"  Parent { NoRemove Kept }\n"
      u"  Gone = s 'g' { val V = d 1 }\n"
      u"}\n";
  Registrar r;
  ASSERT_EQ(r.StringRegister(script), S_OK) << Narrow(r.LastError());
  ASSERT_TRUE(KeyExists(u"Shared\\Mine\\Deep\\Deeper"));
  CreateKey(u"Gone\\AddedLater");
  ASSERT_EQ(r.StringUnregister(script), S_OK) << Narrow(r.LastError());

  EXPECT_TRUE(KeyExists(u"Shared\\Foreign"));
  EXPECT_FALSE(KeyExists(u"Shared\\Mine"));
  EXPECT_EQ(StringValue(u"Shared", u"Named"), u"<missing>");
  // A key with a kept child stays, because the child stays.
  EXPECT_TRUE(KeyExists(u"Parent\\Kept"));
  // An ordinary key goes with whatever was added under it.
  EXPECT_FALSE(KeyExists(u"Gone"));

  // Removing again finds nothing to remove and is no error.
  std::string before = DumpAll();
  EXPECT_EQ(r.StringUnregister(script), S_OK);
  EXPECT_EQ(DumpAll(), before);
}

TEST(Registrar, ForceRemoveClearsStaleSubkeysOnASecondRegistration) {
  const char16_t* script =
      u"HKCR { NoRemove CLSIDs {\n"
      u"  ForceRemove Forced = s 'f' { Sub = s 's' }\n"
      u"  Plain = s 'p' { Sub = s 's' }\n"
      u"} }\n";
  Registrar r;
  ASSERT_EQ(r.StringRegister(script), S_OK);
  CreateKey(u"CLSIDs\\Forced\\Stale");
  CreateKey(u"CLSIDs\\Plain\\Stale");
  ASSERT_EQ(r.StringRegister(script), S_OK);
  EXPECT_FALSE(KeyExists(u"CLSIDs\\Forced\\Stale"));
  EXPECT_EQ(StringValue(u"CLSIDs\\Forced\\Sub"), u"s");
  EXPECT_TRUE(KeyExists(u"CLSIDs\\Plain\\Stale"));
}

TEST(Registrar, DeleteRemovesAKeyOnRegistration) {
  CreateKey(u"OldThing\\Child");
  Registrar r;
  ASSERT_EQ(r.StringRegister(u"HKCR { Delete OldThing\n NewThing }"), S_OK);
  EXPECT_FALSE(KeyExists(u"OldThing"));
  EXPECT_TRUE(KeyExists(u"NewThing"));
}

// Scripts nest as deep as the registry goes (512 levels) and no deeper: a deeper script, and one
// that opens a hundred thousand braces and never closes them, are refused before anything is
// written, in bounded stack and memory.
std::u16string Nested(int levels, bool closed) {
  std::u16string script = u"HKCR {";
  for (int i = 0; i < levels; ++i) script += u" K {";
  if (!closed) return script;
  script += u" val Leaf = s 'x'";
  for (int i = 0; i < levels; ++i) script += u" }";
  return script + u" }";
}

TEST(Registrar, NestingAsDeepAsTheRegistryAndNoDeeper) {
  Registrar r;
  const std::u16string deepest = Nested(512, true);
  ASSERT_EQ(r.StringRegister(deepest.c_str()), S_OK) << std::string(r.LastError().begin(), r.LastError().end());
  std::u16string leafPath = u"K";
  for (int i = 1; i < 512; ++i) leafPath += u"\\K";
  HKEY leaf = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, leafPath.c_str(), 0, KEY_READ, &leaf), ERROR_SUCCESS);
  RegCloseKey(leaf);
  EXPECT_EQ(r.StringUnregister(deepest.c_str()), S_OK);
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"K", 0, KEY_READ, &leaf), ERROR_SUCCESS);

  const std::string before = DumpAll();
  for (const auto& [name, script] :
       {std::pair{"513 levels", Nested(513, true)}, std::pair{"100000 unclosed levels", Nested(100000, false)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.StringRegister(script.c_str()), DISP_E_EXCEPTION);
    EXPECT_FALSE(r.LastError().empty());
    EXPECT_EQ(DumpAll(), before);
  }
}

TEST(Registrar, MalformedScriptsFailAndChangeNothing) {
  CreateKey(u"Existing\\Child");
  // Each script starts with well-formed keys, so a registrar that wrote while parsing would show.
  const char16_t* prefix = u"HKCR { NoRemove Existing { val Touched = s 'yes' } Early = s 'e' }\n";
  struct Case {
    const char* name;
    const char16_t* body;
  } cases[] = {
      {"unclosed brace", u"HKCR { Key {"},
      {"extra closing brace", u"HKCR { Key } }"},
      {"unknown root", u"HKLM { Key }"},
      {"unknown value type", u"HKCR { Key = x 'a' }"},
      {"unknown variable", u"HKCR { Key = s '%NOPE%' }"},
      {"unknown variable in a key name", u"HKCR { %NOPE% }"},
      {"unterminated replacement", u"HKCR { Key = s '100%' }"},
      {"bad number", u"HKCR { Key = d '12z' }"},
      {"number too large", u"HKCR { Key = d '4294967296' }"},
      {"empty number", u"HKCR { Key = d '' }"},
      {"unterminated quote", u"HKCR { Key = s 'abc }"},
      {"value without text", u"HKCR { Key = s }"},
      {"val without equals", u"HKCR { Key { val Name s 'v' } }"},
      {"val at the root level", u"HKCR { val Name = s 'v' }"},
      {"equals without key", u"HKCR { = s 'v' }"},
      {"root without braces", u"HKCR Key"},
  };
  Registrar r;
  ASSERT_EQ(r.AddReplacement(u"KNOWN", u"k"), S_OK);
  std::string before = DumpAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string script = std::u16string(prefix) + c.body;
    EXPECT_EQ(r.StringRegister(script.c_str()), DISP_E_EXCEPTION);
    EXPECT_FALSE(r.LastError().empty());
    EXPECT_EQ(r.StringUnregister(script.c_str()), DISP_E_EXCEPTION);
    EXPECT_EQ(DumpAll(), before);
  }
  EXPECT_EQ(r.StringRegister(nullptr), E_POINTER);
  EXPECT_EQ(r.AddReplacement(u"", u"v"), E_INVALIDARG);
  EXPECT_EQ(r.AddReplacement(u"X", nullptr), E_POINTER);
}

}  // namespace

// A registry store that cannot be used: garbage in the file, a folder where the file should be,
// a store its user may only read. Registration fails with an error and leaves the store as it
// was; creation reports the class as unavailable; nothing crashes. Each case runs in a child of
// its own, so no store state is shared with the rest of the suite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "FaultHost.h"
#include "ServerRegistry.h"
#include "TempDir.h"

namespace faulttest {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Registration and creation against an unusable store: both fail with an error and the store's
// content (`before`, read back by `now`) is unchanged.
void ExpectUnusable(Findings& f, const std::string& store, const std::function<std::string()>& now) {
  const std::string before = now();
  kotest::ServerRegistry registry(store);
  const HRESULT reg = registry.RegisterAll();
  f.Expect(FAILED(reg), "registration into an unusable store succeeded");
  f.Expect(now() == before, "a failed registration changed the store");
  ComPtr<IUnknown> obj;
  const HRESULT hr = CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.put_void());
  f.Expect(hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_READREGDB,
           "creation through an unusable store gave " + std::to_string(static_cast<unsigned>(hr)));
  f.Expect(!obj, "creation handed out an object");
  CLSID clsid{};
  f.Expect(FAILED(CLSIDFromProgID(u"KoTessel.Tessel.1", &clsid)), "ProgID found in an unusable store");
}

TEST(RegistryFaults, GarbageInTheStoreFileIsNeitherTrustedNorOverwritten) {
  kotest::TempDir dir;
  const std::string store = dir.file("registry");
  {
    std::ofstream out(store, std::ios::binary);
    const char garbage[] = "\x7f\x00\xff garbage {{{ [HKCR\\CLSID \x01\x02\x03 not a store \xfe";
    out.write(garbage, sizeof garbage);
  }
  const std::string findings = InChild([&](Findings& f) { ExpectUnusable(f, store, [&] { return ReadText(store); }); });
  EXPECT_EQ(findings, "");
}

TEST(RegistryFaults, FolderInPlaceOfTheStoreIsLeftAlone) {
  kotest::TempDir dir;
  const std::string store = dir.file("registry");
  ASSERT_EQ(mkdir(store.c_str(), 0755), 0);
  const std::string findings = InChild([&](Findings& f) {
    ExpectUnusable(f, store, [&] {
      struct stat st {};
      return std::string(stat(store.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "changed") +
             std::to_string(st.st_nlink);
    });
  });
  EXPECT_EQ(findings, "");
}

// A user who may only read the store: registering into a new store in a read-only folder fails
// and creates nothing; a store registered earlier keeps working for creation, and unregistering
// from it fails without touching it.
TEST(RegistryFaults, ReadOnlyStoreRefusesChangesAndStillServesReads) {
  kotest::TempDir dir;
  const std::string fresh = dir.file("ro-new/registry"), filled = dir.file("ro-filled/registry");
  ASSERT_EQ(mkdir(dir.file("ro-new").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(dir.file("ro-filled").c_str(), 0755), 0);
  ASSERT_EQ(InChild([&](Findings& f) {
              kotest::ServerRegistry registry(filled);
              f.ExpectHr(registry.RegisterAll(), S_OK, "registration");
            }),
            "");
  ASSERT_EQ(chmod(filled.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.file("ro-filled").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string before = ReadText(filled);

  const std::string findings = InChild([&](Findings& f) {
    // The modules are loaded (by the names registration and creation use) before the user
    // changes: that user may not reach the build folder.
    setenv("KOCOM_REGISTRY", filled.c_str(), 1);
    ComPtr<ITessel> tessel;
    f.ExpectHr(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, tessel.put_void()), S_OK,
               "creation before changing user");
    tessel.reset();
    for (const char* module : {"KoFramework.so", "KoTessel.so"})
      f.Expect(LoadLibraryW(kotest::ModulePath(module).c_str()) != nullptr, std::string("cannot load ") + module);
    if (!BecomeNobody()) {
      f << kSkipFinding << "cannot become the user nobody (changing user needs root)\n";
      return;
    }
    ExpectUnusable(f, fresh, [&] { return std::string(access(fresh.c_str(), F_OK) == 0 ? "created" : "absent"); });

    setenv("KOCOM_REGISTRY", filled.c_str(), 1);
    f.ExpectHr(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, tessel.put_void()), S_OK,
               "creation through a read-only store");
    tessel.reset();
    kotest::ServerRegistry registry(filled);
    auto unreg = reinterpret_cast<HRESULT (*)()>(registry.Export("KoTessel.so", "DllUnregisterServer"));
    f.Expect(unreg && FAILED(unreg()), "unregistering from a read-only store succeeded");
    f.Expect(ReadText(filled) == before, "the read-only store changed");
    f.ExpectHr(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, tessel.put_void()), S_OK,
               "creation after the refused unregistration");
  });
  FAULTTEST_SKIP_IF_SKIPPED(findings);
  EXPECT_EQ(findings, "");
  EXPECT_EQ(ReadText(filled), before);
}

}  // namespace
}  // namespace faulttest

// A registry store another user could have written names modules to run: it is refused when read,
// and a store of root's serves other users read-only. Making files of another user needs root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Process.h"
#include "TempDir.h"
#include "TestModule.h"

using kotest::TempDir;
using kotest::wide;

namespace {

// The chown cases hand files to this id, and the expected messages spell it out as "user 65534",
// so the two must change together.
constexpr uid_t kNobody = 65534;

// A file that can't be opened reads as an empty string, so an absent file and an empty one look
// the same to callers.
std::string text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Each name ends in a space, the last one too, so expected lists need the trailing space.
std::string listing(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

// 39 is the 38 characters of a braced GUID plus the terminator.
std::u16string clsidText() {
  OLECHAR s[39];
  StringFromGUID2(CLSID_TestValue, s, 39);
  return s;
}

// Drops the high byte of each character, which loses nothing for GUID text because that is plain
// ASCII.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Registers the test module in the store at `path`, written by this process (root).
void registerInto(const std::string& path) {
  // The registry calls below take no path, so the variable must name the store before the first of
  // them. It stays set after the return, and later calls in the test use the same store.
  setenv("KOCOM_REGISTRY", path.c_str(), 1);
  HKEY k = nullptr;
  std::u16string key = u"CLSID\\" + clsidText() + u"\\InprocServer32";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  std::u16string module = wide(KOTEST_MODULE);
  // The null name selects the key's default value. The size is in bytes and counts the terminator:
  // a 10-character path gives (10 + 1) * 2 = 22.
  ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                           static_cast<DWORD>((module.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// Builds the result line expected in the helper's output, so the format must match the helper's to
// the character. Success on both counts gives "create 0x00000000 key 0".
std::string createLine(HRESULT hr, LSTATUS key) {
  char line[64];
  snprintf(line, sizeof line, "create 0x%08X key %ld", static_cast<unsigned>(hr), static_cast<long>(key));
  return line;
}

class StoreTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs, and unsetting
    // variables that were never set does no harm.
    if (geteuid() != 0) GTEST_SKIP() << "making files of another user needs root";
    log_ = dir_.file("dllmain.log");
    // Set in the environment so that the module, loaded in the helper's process, finds the same
    // log file.
    setenv("KOTEST_DLLMAIN_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KOTEST_DLLMAIN_LOG");
    unsetenv("KOCOM_REGISTRY");
  }
  // The helper's "create" run against the store at path, optionally as the user nobody.
  kotest::MergedResult create(const std::string& path, bool asNobody = false) {
    setenv("KOCOM_REGISTRY", path.c_str(), 1);
    std::vector<std::string> args{KOTEST_HELPER};
    // The user switch must come before the command, giving: helper, as-nobody, module, create,
    // class id, Planted.
    if (asNobody) args.insert(args.end(), {"as-nobody", KOTEST_MODULE});
    args.insert(args.end(), {"create", narrow(clsidText()), "Planted"});
    return kotest::RunMerged(args);
  }

  TempDir dir_;
  std::string log_;
};

TEST_F(StoreTrust, StoresAnotherUserCouldHaveWrittenAreRefusedAndNothingIsLoaded) {
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros can be used only in functions that do. The lambdas
    // below capture nothing, so they convert to this plain pointer.
    void (*spoil)(const std::string& folder, const std::string& store);
    const char* message;
  };
  // Each case spoils one thing in an otherwise good store, so the message can be tied to that
  // cause. 0620 adds only group write, while 0606 and 0602 leave the group out and open the file
  // to others. 0777 lacks the sticky bit, 01000, which the last part of the test adds.
  const Case cases[] = {
      {"store of another user", [](auto&, auto& s) { ASSERT_EQ(chown(s.c_str(), kNobody, kNobody), 0); },
       "the store is owned by user 65534, neither you nor root"},
      {"group-writable store", [](auto&, auto& s) { ASSERT_EQ(chmod(s.c_str(), 0620), 0); },
       "the store is writable by its group"},
      {"store writable by all", [](auto&, auto& s) { ASSERT_EQ(chmod(s.c_str(), 0606), 0); },
       "the store is writable by others"},
      {"lock file of another user",
       [](auto&, auto& s) { ASSERT_EQ(chown((s + ".lock").c_str(), kNobody, kNobody), 0); },
       "its lock file is owned by user 65534, neither you nor root"},
      {"lock file writable by all", [](auto&, auto& s) { ASSERT_EQ(chmod((s + ".lock").c_str(), 0602), 0); },
       "its lock file is writable by others"},
      {"folder writable by all, not sticky", [](auto& d, auto&) { ASSERT_EQ(chmod(d.c_str(), 0777), 0); },
       "is writable by others and not sticky"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case (case0, case1 and so on) keeps one case's spoiled owner or mode from
    // affecting the next.
    const std::string folder = dir_.file("case" + std::to_string(n++)), store = folder + "/registry";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Must come before the spoiling: it makes both the store and the lock file that two of the
    // cases then alter.
    registerInto(store);
    c.spoil(folder, store);
    // Taken after the spoiling, so any difference found later comes from the helper's run.
    const std::string before = text(store), files = listing(folder);
    // Without this, a log left by an earlier run would look like a load in this case.
    std::filesystem::remove(log_);

    auto r = create(store);
    // A refused store still ends in exit code 0, since the helper reports the failure in its
    // output line.
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("registry store " + store + " cannot be used"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Refusal shows in both halves of the line: creating the object fails with a registry read
    // error, and the key operation with access denied.
    EXPECT_NE(r.output.find(createLine(REGDB_E_READREGDB, ERROR_ACCESS_DENIED)), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(log_)) << "the module named by the store was loaded";
    EXPECT_EQ(text(store), before);
    EXPECT_EQ(listing(folder), files) << "a file was made in the refused store's folder";
  }

  // A sticky folder writable by all (as /tmp) is no reason to refuse.
  const std::string sticky = dir_.file("sticky"), store = sticky + "/registry";
  ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
  registerInto(store);
  // Uses chmod because mkdir's mode is cut by the umask: with 022, a requested 0777 would become
  // 0755.
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  auto r = create(store);
  EXPECT_NE(r.output.find(createLine(S_OK, ERROR_SUCCESS)), std::string::npos) << r.output;
  // The attach line shows that the module was really loaded, the opposite of the missing log in
  // the cases above.
  EXPECT_NE(text(log_).find("attach"), std::string::npos);
}

// root's store, readable by all: another user creates through it and may not change it.
TEST_F(StoreTrust, StoreOfRootServesAnotherUserReadOnly) {
  // mkdtemp makes the folder 0700, so without this the other user could not reach the store inside
  // it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string folder = dir_.file("machine"), store = folder + "/registry";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  registerInto(store);
  // Saves give a store mode 0600, as the link test below checks, so reading by others has to be
  // granted here.
  ASSERT_EQ(chmod(store.c_str(), 0644), 0);
  const std::string before = text(store);
  unsetenv("KOTEST_DLLMAIN_LOG");  // nobody may not write to it

  auto r = create(store, true);
  // Exit code 77 is taken to mean that the helper could not run as the other user, so the test is
  // skipped with its output as the reason.
  if (r.code == 77) GTEST_SKIP() << r.output;
  EXPECT_EQ(r.code, 0) << r.output;
  // The two halves differ here: the object is created, but the key change is denied.
  EXPECT_NE(r.output.find(createLine(S_OK, ERROR_ACCESS_DENIED)), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("cannot be used"), std::string::npos) << r.output;
  EXPECT_EQ(text(store), before);

  // root's own change keeps it readable by all, and writable by nobody else.
  registerInto(store);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Changed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  struct stat st;
  ASSERT_EQ(stat(store.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. Getting 0644, not 0600, shows that
  // a save keeps the mode set earlier.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Saves write the link's target and keep the link, with a mode only its owner may write.
TEST_F(StoreTrust, LinkedStoreKeepsItsLinkAndSavesAreOwnerOnly) {
  const std::string real = dir_.file("real"), link = dir_.file("link");
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(link.c_str(), 0755), 0);
  registerInto(real + "/registry");
  // The target must already hold a store, so that the next registration goes through an existing
  // link.
  ASSERT_EQ(symlink((real + "/registry").c_str(), (link + "/registry").c_str()), 0);
  registerInto(link + "/registry");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"ThroughTheLink", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. A save that renamed a new file
  // onto the link's path would leave a regular file here.
  ASSERT_EQ(lstat((link + "/registry").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the save replaced the link";
  EXPECT_NE(text(real + "/registry").find("ThroughTheLink"), std::string::npos);
  ASSERT_EQ(stat((real + "/registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(listing(real), "registry registry.lock ") << "a temporary file was left";
}

}  // namespace

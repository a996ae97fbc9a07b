/*
 * Exercises the registry calls against the text store that KOCOM_REGISTRY names. The fixture gives
 * a test its own store path and wraps the calls so that byte counts and result codes are handled
 * in one place. Its helper function runs a second process on the same store, which shows whether
 * changes cross process borders. Other tests write the store text by hand to feed the parser deep,
 * damaged or foreign content, then compare the file with what they wrote to show that a refused
 * store is left as it was. Tests close the handles they open.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Process.h"
#include "TempDir.h"
#include "kocom/kocom.h"

using kotest::TempDir;

namespace {

// Binary mode keeps the bytes as stored, since tests compare whole files. A missing file reads as
// an empty string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every test gets a store of its own, also when the whole binary runs in one process.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = dir_.file("registry");
    setenv("KOCOM_REGISTRY", store_.c_str(), 1);
  }
  // Creates missing parent keys as well. It uses EXPECT_EQ because the fatal form cannot be used
  // in a function that returns a value, so a failure is recorded and the test goes on. The caller
  // closes the handle.
  HKEY create(const char16_t* path, DWORD* disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition),
              ERROR_SUCCESS);
    return k;
  }
  // The registry counts bytes and wants the terminator included: "v" is passed as 4 bytes.
  static LSTATUS setString(HKEY k, const char16_t* name, const std::u16string& v) {
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * 2));
  }
  // Returns an empty string for a failure as well as for an empty value; pass err where the two
  // must be told apart. The buffer holds 256 characters including the terminator, and a longer
  // value comes back as an error.
  static std::u16string getString(HKEY k, const char16_t* name, LSTATUS* err = nullptr) {
    WCHAR buf[256] = {};
    DWORD cb = sizeof buf, type = 0;
    LSTATUS e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
    if (err) *err = e;
    return e == ERROR_SUCCESS ? std::u16string(buf) : std::u16string();
  }
  // Puts the path of the helper program in front of args and returns its stdout and stderr
  // together. Pass code to learn whether it succeeded, because a failure is not reported here.
  std::string helper(const std::vector<std::string>& args, int* code = nullptr) {
    std::vector<std::string> all{KOTEST_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    auto r = kotest::RunMerged(all);
    if (code) *code = r.code;
    return r.output;
  }
  std::string readStore() { return readFile(store_); }

  TempDir dir_;
  std::string store_;
};

TEST_F(Registry, KeysAndValuesIgnoreCaseAndKeepIt) {
  DWORD disp = 0;
  // The disposition speaks of the last key in the path.
  HKEY k = create(u"CLSID\\{AB}\\InprocServer32", &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(setString(k, nullptr, u"/opt/KoTessel.so"), ERROR_SUCCESS);
  ASSERT_EQ(setString(k, u"ThreadingModel", u"apartment"), ERROR_SUCCESS);
  DWORD dword = 0x12345678;
  ASSERT_EQ(RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dword), 4), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY again = create(u"clsid\\{ab}\\INPROCSERVER32", &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(getString(again, u"threadingmodel"), u"apartment");
  RegCloseKey(again);

  HKEY ro = nullptr;
  // The trailing backslash is accepted and names the same key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Clsid\\{Ab}\\InprocServer32\\", 0, KEY_READ, &ro), ERROR_SUCCESS);
  // Sizing: size only, too small, exact.
  DWORD type = 0, cb = 0;
  ASSERT_EQ(RegQueryValueExW(ro, nullptr, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The literal's size includes its terminator: 17 characters of two bytes, so 34.
  EXPECT_EQ(cb, sizeof(u"/opt/KoTessel.so"));
  WCHAR small[4];
  DWORD cbSmall = sizeof small;
  // 8 bytes of room for a value of 34. The call fails but still reports the size needed, so a
  // caller can allocate and retry.
  EXPECT_EQ(RegQueryValueExW(ro, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(small), &cbSmall), ERROR_MORE_DATA);
  EXPECT_EQ(cbSmall, cb);
  EXPECT_EQ(getString(ro, u""), u"/opt/KoTessel.so") << "empty name is the default value";
  DWORD got = 0;
  // The size is read as the room available and then overwritten, so it is set again before each
  // call.
  cb = 4;
  EXPECT_EQ(RegQueryValueExW(ro, u"COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&got), &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(got, dword);
  LSTATUS e;
  getString(ro, u"Missing", &e);
  EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
  // A read-only handle refuses changes.
  EXPECT_EQ(setString(ro, u"x", u"y"), ERROR_ACCESS_DENIED);

  // Enumeration gives names as first written, then ERROR_NO_MORE_ITEMS.
  std::set<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    // In: the room including the terminator. Out: the length without it. It therefore has to be
    // set anew on each pass.
    DWORD cch = 64;
    LSTATUS r = RegEnumValueW(ro, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(cch, std::u16string(name).size());
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::u16string>{u"", u"ThreadingModel", u"Count"}));
  int tooLong = 0;  // "Count" and "ThreadingModel" do not fit 3 characters; "" does
  // Counting the failures over all three values avoids relying on the order in which they are
  // enumerated.
  for (DWORD i = 0; i < 3; ++i) {
    WCHAR tiny[3];
    DWORD cchTiny = 3;
    if (RegEnumValueW(ro, i, tiny, &cchTiny, nullptr, nullptr, nullptr, nullptr) == ERROR_MORE_DATA) ++tooLong;
  }
  EXPECT_EQ(tooLong, 2);
  RegCloseKey(ro);

  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_EQ(RegEnumKeyExW(clsid, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"{AB}");
  cch = 64;
  EXPECT_EQ(RegEnumKeyExW(clsid, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  cch = 4;  // room for "{AB}" but not its terminator
  EXPECT_EQ(RegEnumKeyExW(clsid, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(clsid);
}

TEST_F(Registry, DeletingKeys) {
  // Makes A, A\B and A\B\C in one call, so A\B cannot be deleted until C is gone.
  HKEY a = create(u"A\\B\\C");
  RegCloseKey(a);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A\\B"), ERROR_ACCESS_DENIED) << "has a subkey";
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"a\\b\\c"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A\\B\\C"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A\\B"), ERROR_SUCCESS);

  // A handle to a deleted key stays deleted, even when a key of that name comes back.
  HKEY held = create(u"A\\Held\\Deep\\Er");
  setString(held, u"v", u"1");
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"A\\Held"), ERROR_SUCCESS);
  EXPECT_EQ(setString(held, u"v", u"2"), ERROR_KEY_DELETED);
  // The same path exists again from here on, but as a new key that the old handle must not reach.
  RegCloseKey(create(u"A\\Held\\Deep\\Er"));
  LSTATUS e;
  getString(held, u"v", &e);
  EXPECT_EQ(e, ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(held, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(sub, nullptr);
  // A handle to a deleted key is still a valid handle and has to be closed.
  EXPECT_EQ(RegCloseKey(held), ERROR_SUCCESS);

  // RegDeleteTreeW without a subkey empties the key but keeps it.
  HKEY top = create(u"A");
  // At this point A has the value set here and the Held branch created again above, so both values
  // and subkeys have to be cleared.
  setString(top, u"v", u"1");
  ASSERT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS);
  getString(top, u"v", &e);
  EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
  WCHAR name[16];
  DWORD cch = 16;
  EXPECT_EQ(RegEnumKeyExW(top, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteValueW(top, u"v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Nowhere"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(top);
  // Works only because the tree below A was emptied; with a subkey left it would be refused like
  // A\B above.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A"), ERROR_SUCCESS);
}

TEST_F(Registry, BadArguments) {
  // Not null, so that a failed open can be seen to clear it.
  HKEY k = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Nope", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr) << "out handle cleared";
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"X", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // The doubled backslash leaves an empty name between a and b.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            161 /* ERROR_BAD_PATHNAME */);
  int junk;
  // An address that no registry call handed out, which has to be refused with an error code.
  HKEY bogus = reinterpret_cast<HKEY>(&junk);
  EXPECT_EQ(RegOpenKeyExW(bogus, u"X", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExW(bogus, nullptr, 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  HKEY c = create(u"Closed");
  ASSERT_EQ(RegCloseKey(c), ERROR_SUCCESS);
  // Closing twice is reported as an error.
  EXPECT_EQ(RegCloseKey(c), ERROR_INVALID_HANDLE);
  DWORD cb = 0;
  // A data buffer without a size is refused, because the call could not know how much it may
  // write.
  EXPECT_EQ(RegQueryValueExW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(&junk), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(HKEY_CLASSES_ROOT, u"none", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, StoreFormatRoundTripsAwkwardNamesAndData) {
  struct Value {
    std::u16string key, name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Appends the terminator and returns the UTF-16 text as raw bytes, so text and binary values can
  // share one table.
  auto sz = [](std::u16string s) {
    s.push_back(0);
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(s.data()),
                             reinterpret_cast<const BYTE*>(s.data() + s.size()));
  };
  std::vector<Value> values = {
      {u"Plain", u"", REG_SZ, sz(u"value with spaces and % and @ and \\")},
      {u"Name with space\\@at\\100%", u"new\nline", REG_SZ, sz(u"tab\there")},
      {u"Unicode \u00e9\u4e2d\U0001F600", u"\u00e9", REG_EXPAND_SZ, sz(u"%HOME%/\u00e9")},
      {u"Bytes", u"bin", REG_BINARY, {0, 1, 2, 0xFF, 0x20, '\n'}},
      {u"Bytes", u"empty", REG_BINARY, {}},
      {u"Bytes", u"inner nul", REG_SZ, sz(std::u16string(u"a\0b", 3))},
      {u"Bytes", u"odd sz", REG_SZ, {'a', 0, 'b'}},
      {u"Bytes", u"no terminator", REG_SZ, {'a', 0, 'b', 0}},
  };
  // Several entries share the key "Bytes"; create opens it again after the first one.
  for (const auto& v : values) {
    HKEY k = create(v.key.c_str());
    ASSERT_EQ(RegSetValueExW(k, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // Read back in this process after a change by another one, so everything is reparsed.
  int code = 0;
  // The change itself does not matter. It makes this process read the file again, so the loop
  // below tests the parser and not values kept in memory.
  helper({"set", "Other", "@", "x"}, &code);
  ASSERT_EQ(code, 0);
  for (const auto& v : values) {
    SCOPED_TRACE(std::string(v.key.begin(), v.key.end()));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, v.key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<BYTE> data(256);
    DWORD cb = 256, type = 0;
    ASSERT_EQ(RegQueryValueExW(k, v.name.c_str(), nullptr, &type, data.data(), &cb), ERROR_SUCCESS);
    // Cut to the size reported, so the comparison also catches a terminator added to or dropped
    // from the odd strings.
    data.resize(cb);
    EXPECT_EQ(type, v.type);
    EXPECT_EQ(data, v.data);
    RegCloseKey(k);
  }
  // A search that may only match at position 0, which makes it a prefix test.
  EXPECT_EQ(readStore().rfind("kocom-registry 1\n", 0), 0u) << "version line first";
}

TEST_F(Registry, ChangesPersistAndOtherProcessesSeeThem) {
  HKEY k = create(u"KoTessel.Tessel.1\\CLSID");
  ASSERT_EQ(setString(k, nullptr, u"{ID-1}"), ERROR_SUCCESS);
  int code = 0;
  // Asks in lower case, so ignoring case is checked across processes too.
  EXPECT_EQ(helper({"get", "kotessel.tessel.1\\clsid", "@"}, &code), "{ID-1}");
  EXPECT_EQ(code, 0);

  // k stays open during this change, and the next read through it must not return the old value.
  helper({"set", "KoTessel.Tessel.1\\CLSID", "@", "{ID-2}"}, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(getString(k, nullptr), u"{ID-2}") << "an open handle sees the other process's change";
  RegCloseKey(k);
}

TEST_F(Registry, TwoProcessesRegisteringAtOnceBothLand) {
  constexpr int kEach = 40;
  // All three are started before any is waited for, so that their saves overlap. If one wrote back
  // a store it had read before another's save, keys would be lost and the count would fall below 3
  // * 40 = 120.
  std::vector<kotest::Child> kids;
  for (const char* prefix : {"a", "b", "c"})
    kids.push_back(kotest::SpawnChild({KOTEST_HELPER, "register", prefix, std::to_string(kEach)}));
  for (auto& c : kids) EXPECT_EQ(kotest::WaitChild(c), 0);
  HKEY race = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Race", 0, KEY_READ, &race), ERROR_SUCCESS);
  int count = 0;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD cch = 32;
    if (RegEnumKeyExW(race, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ++count;
  }
  EXPECT_EQ(count, 3 * kEach);
  RegCloseKey(race);
}

TEST_F(Registry, ProcessKilledWhileSavingLeavesAWholeStore) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    kotest::Child c = kotest::SpawnChild({KOTEST_HELPER, "write-loop"});
    char ready[6] = {};
    // The helper prints this after creating Loop, so the key must exist whenever the kill comes.
    ASSERT_EQ(read(c.out, ready, 6), 6);  // "ready\n": the loop is running
    // Waits 40, 77, 114 and 151 ms, so the kills land at different points of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 37 * round));
    kill(c.pid, SIGKILL);
    EXPECT_EQ(kotest::WaitChild(c), 128 + SIGKILL);

    // The store loads, and the counter never runs ahead of the keys written before it.
    HKEY loop = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Loop", 0, KEY_READ, &loop), ERROR_SUCCESS);
    DWORD counter = 0, cb = 4;
    LSTATUS e = RegQueryValueExW(loop, u"counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &cb);
    DWORD keys = 0;
    // Ends with keys equal to the number of subkeys, because the failing index is the first one
    // past the last key.
    for (;; ++keys) {
      WCHAR name[32];
      DWORD cch = 32;
      if (RegEnumKeyExW(loop, keys, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    RegCloseKey(loop);
    if (e == ERROR_SUCCESS) {
      // The helper creates K<i> before it sets the counter to i. With K5 written and the counter
      // still 4 there are 6 keys, counter + 2; once the counter is 5 it is counter + 1. Any other
      // difference means that a save was lost or only partly kept.
      EXPECT_TRUE(keys == counter + 1 || keys == counter + 2) << keys << " keys, counter " << counter;
    } else {
      EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
      // No counter yet means the kill came during the first pass, when at most K0 exists.
      EXPECT_LE(keys, 1u);
    }
    // Later rounds start over, so each kill lands on a fresh loop.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Loop"), ERROR_SUCCESS);
  }
}

// Key trees go 512 levels deep and no deeper: such a store is read and saved back whole, a store
// with a key a thousand levels deep (damaged, or written by something else) is refused and left
// as it is, and no call creates a key below the limit.
std::string NestedStore(int levels) {
  // Builds the text of a store with a single chain of keys and one value on the deepest. Key
  // numbers are in hex and the closing count is decimal and includes the root: for 512 levels the
  // last key is numbered 200 and the text ends with "end 513".
  std::ostringstream text;
  text << "kocom-registry 1\nkey 0 \\\n";
  std::string path;
  for (int i = 1; i <= levels; ++i) {
    path += "\\K";
    text << "key " << std::hex << i << std::dec << " " << path << "\n";
  }
  text << "value Leaf 1 s:deep\nend " << levels + 1 << "\n";
  return text.str();
}

// The path of the key that many levels down, without a leading backslash: 3 gives K\K\K.
std::u16string NestedPath(int levels) {
  std::u16string path = u"K";
  for (int i = 1; i < levels; ++i) path += u"\\K";
  return path;
}

TEST_F(Registry, KeyTreesGoAsDeepAsThePlatformAllowsAndNoDeeper) {
  {
    // The inner block closes the stream, so the text is on disk before the registry reads it.
    std::ofstream f(store_, std::ios::binary);
    f << NestedStore(512);
  }
  HKEY leaf = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, NestedPath(512).c_str(), 0, KEY_ALL_ACCESS, &leaf), ERROR_SUCCESS);
  EXPECT_EQ(getString(leaf, u"Leaf"), u"deep");
  EXPECT_EQ(setString(leaf, u"Saved", u"yes"), ERROR_SUCCESS) << "a change saves the whole deep store";
  HKEY below = nullptr;
  // One level below the deepest key allowed, so number 513, reached here through an open handle
  // and further down by a full path from the root.
  EXPECT_EQ(RegCreateKeyExW(leaf, u"Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(below, nullptr);
  RegCloseKey(leaf);
  EXPECT_NE(readStore().find("value Saved 1 s:yes"), std::string::npos);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, NestedPath(513).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below,
                            nullptr),
            ERROR_INVALID_PARAMETER);

  const std::string tooDeep = NestedStore(1000);
  {
    std::ofstream f(store_, std::ios::binary);
    // This process has already loaded and saved the store, so it also has to notice that the file
    // was replaced.
    f << tooDeep;
  }
  // K itself is only one level down; it is refused because the store as a whole is.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"K", 0, KEY_READ, &leaf), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(readStore(), tooDeep) << "a store that is not read is never written";
}

// A name with a NUL in it, raw or escaped, cannot come from the registry calls and would read back
// shortened: such a store is refused and left as it is, not walked in a loop.
TEST_F(Registry, NamesWithANulMakeTheStoreUnreadable) {
  // The lengths are explicit because a NUL would end the literal early. The third name holds the
  // escape %00 in place of a raw NUL.
  for (const std::string& name : {std::string("A\0B", 3), std::string("\0", 1), std::string("A%00B")}) {
    for (const bool isKey : {true, false}) {
      SCOPED_TRACE((isKey ? "key " : "value ") + std::to_string(name.size()));
      // The closing count covers keys but not values, so it is 3 with the bad name as a key and 2
      // with it as a value. That leaves the name as the one thing wrong with the text.
      const std::string text = isKey ? "kocom-registry 1\nkey 0 \\\nkey 1 \\K\nkey 2 \\K\\" + name + "\nend 3\n"
                                     : "kocom-registry 1\nkey 0 \\\nkey 1 \\K\nvalue " + name + " 1 s:x\nend 2\n";
      {
        std::ofstream f(store_, std::ios::binary | std::ios::trunc);
        f << text;
      }
      HKEY k = nullptr;
      EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"K", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
      EXPECT_EQ(readStore(), text);
    }
  }
}

TEST_F(Registry, UnreadableStoreIsReportedAndNeverOverwritten) {
  const std::string garbage = "this is not a registry\n\x01\x02";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    LSTATUS error;
  } cases[] = {
      {"garbage", [&](const std::string& p) { std::ofstream(p) << garbage; }, ERROR_REGISTRY_CORRUPT},
      {"cut short", [&](const std::string& p) { std::ofstream(p) << "kocom-registry 1\nkey 0 \\\nkey 1a \\CLSID\n"; },
       ERROR_REGISTRY_CORRUPT},
      {"future version", [&](const std::string& p) { std::ofstream(p) << "kocom-registry 9\nkey 0 \\\nend 1\n"; },
       ERROR_REGISTRY_CORRUPT},
      {"folder in its place", [&](const std::string& p) { std::filesystem::create_directory(p); },
       ERROR_REGISTRY_CORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A store path of its own for each case, so that nothing from the case before is in the way.
    TempDir d;
    std::string path = d.file("registry");
    setenv("KOCOM_REGISTRY", path.c_str(), 1);
    c.make(path);
    // A folder has no contents to compare, so a marker stands for it; the check then shows that it
    // is still a folder.
    auto before = std::filesystem::is_directory(path) ? std::string("dir") : readFile(path);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &k), c.error);
    // Creating a key would have to save the store, so this is the call that could overwrite it.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), c.error);
    EXPECT_EQ(k, nullptr);
    auto after = std::filesystem::is_directory(path) ? std::string("dir") : readFile(path);
    EXPECT_EQ(before, after) << "left untouched";
  }
}

TEST_F(Registry, CorruptStoreNamedOnceOnStderr) {
  std::ofstream(store_) << "garbage\n";
  // The probe makes six calls and exits with 0 when all are refused. Running it as a separate
  // process lets its stderr be captured.
  auto r = kotest::RunMerged({KOTEST_HELPER, "probe"});
  EXPECT_EQ(r.code, 0) << "every call refused";
  EXPECT_NE(r.output.find(store_), std::string::npos) << r.output;
  // The first and last occurrence coincide only when the path is printed once.
  EXPECT_EQ(r.output.find(store_), r.output.rfind(store_)) << "named once";
}

TEST_F(Registry, ReadOnlyStoreRefusesChangesButReads) {
  HKEY k = create(u"Kept");
  ASSERT_EQ(setString(k, nullptr, u"v"), ERROR_SUCCESS);
  RegCloseKey(k);
  std::string before = readStore();
  // Done after the key is saved, so that there is something left to read.
  chmod(store_.c_str(), 0444);
  HKEY n = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &n, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Kept"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Kept", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(getString(k, nullptr), u"v");
  RegCloseKey(k);
  // The refused calls must not have touched the file either.
  EXPECT_EQ(readStore(), before);
}

TEST_F(Registry, StoreFolderIsCreated) {
  // Neither deep nor er exists yet, so saving the first key has to create both.
  std::string nested = dir_.file("deep/er/registry");
  setenv("KOCOM_REGISTRY", nested.c_str(), 1);
  RegCloseKey(create(u"X"));
  EXPECT_TRUE(std::filesystem::is_regular_file(nested));

  // Without KOCOM_REGISTRY the store lives under XDG_DATA_HOME.
  unsetenv("KOCOM_REGISTRY");
  std::string xdg = dir_.file("xdg");
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  RegCloseKey(create(u"Y"));
  EXPECT_TRUE(std::filesystem::is_regular_file(xdg + "/kocom/registry"));
  unsetenv("XDG_DATA_HOME");
  // Points back at the fixture's store, since this test changed the variable for the whole
  // process.
  setenv("KOCOM_REGISTRY", store_.c_str(), 1);
}

}  // namespace

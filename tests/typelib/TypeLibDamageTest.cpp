// LoadTypeLib on files that are missing, cut short, garbage or subtly corrupt: every one is
// refused with a type library error, and whatever the reader accepts can be walked safely.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "TypeLibTestUtil.h"

using namespace tltest;

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Damaged : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = ReadBytes(SAMPLE_TLB);
    ASSERT_GT(good_.size(), 16u);
  }
  HRESULT LoadBytes(const std::string& bytes, kocom::ComPtr<ITypeLib>* out = nullptr) {
    std::string path = dir_.file("lib.tlb");
    std::remove(path.c_str());  // a new file each time: rewriting one in place flushes it to disk
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    HRESULT hr = E_FAIL;
    auto lib = Load(path, &hr);
    EXPECT_EQ(SUCCEEDED(hr), bool(lib));
    if (out) *out = lib;
    return hr;
  }
  kotest::TempDir dir_;
  std::string good_;
};

uint32_t Fnv1a(const std::string& s, size_t from) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = from; i < s.size(); ++i) h = (h ^ uint8_t(s[i])) * 0x01000193u;
  return h;
}

void Rehash(std::string& s) {
  uint32_t h = Fnv1a(s, 16);
  for (int i = 0; i < 4; ++i) s[12 + i] = char((h >> (8 * i)) & 0xFF);
}

// Touches everything a client could reach, so a bad index shows as a crash or a sanitizer report.
void Walk(ITypeLib* lib) {
  TLIBATTR* la = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&la))) lib->ReleaseTLibAttr(la);
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    kocom::ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
    DocOf(info.get(), MEMBERID_NIL);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    WORD impls = a->cImplTypes;
    info->ReleaseTypeAttr(a);
    for (UINT k = 0; k < impls; ++k) {
      HREFTYPE ref = 0;
      ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
      NameOfRef(info.get(), ref);
    }
    for (const auto& entry : FuncsOf(info.get())) {
      BSTR names[16] = {};
      UINT count = 0;
      if (SUCCEEDED(info->GetNames(entry.second.memid, names, 16, &count)))
        for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
      std::u16string name(entry.first.begin(), entry.first.end());
      LPOLESTR p = name.data();
      MEMBERID id;
      info->GetIDsOfNames(&p, 1, &id);
    }
  }
}

TEST_F(Damaged, MissingEmptyAndForeignFiles) {
  kocom::ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadTypeLib(u"/nonexistent/folder/none.tlb", lib.put()), TYPE_E_CANTLOADLIBRARY);
  std::u16string folder(dir_.path().begin(), dir_.path().end());
  EXPECT_EQ(LoadTypeLib(folder.c_str(), lib.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(nullptr, lib.put()), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLib(u"x", nullptr), E_INVALIDARG);
  EXPECT_EQ(LoadBytes(""), TYPE_E_INVDATAREAD);
  EXPECT_EQ(LoadBytes("KOT"), TYPE_E_INVDATAREAD);
  EXPECT_EQ(LoadBytes("HKCR\n{\n  NoRemove AppID\n}\n"), TYPE_E_UNSUPFORMAT);
  std::string future = good_;
  future[4] = 2;  // a format version this reader does not know
  Rehash(future);
  EXPECT_EQ(LoadBytes(future), TYPE_E_UNSUPFORMAT);
  EXPECT_EQ(LoadBytes(good_, &lib), S_OK);  // the writer and the fixture agree
}

TEST_F(Damaged, ModulesWithoutAUsableTypeLibrary) {
  kocom::ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadTypeLib(u"" NORESOURCES_MODULE, lib.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(u"" BADRES_MODULE, lib.put()), TYPE_E_UNSUPFORMAT);
  std::string copy = dir_.file("copy.so");  // an ELF file that does not load as a module here
  std::string elf = ReadBytes(NORESOURCES_MODULE).substr(0, 64);
  std::ofstream(copy, std::ios::binary).write(elf.data(), std::streamsize(elf.size()));
  std::u16string wide(copy.begin(), copy.end());
  EXPECT_EQ(LoadTypeLib(wide.c_str(), lib.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_FALSE(lib);
}

TEST_F(Damaged, TheModuleIsNotKeptLoaded) {
  ASSERT_EQ(dlopen(SAMPLE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
  HRESULT hr = E_FAIL;
  auto lib = Load(SAMPLE_MODULE, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(dlopen(SAMPLE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(lib->GetTypeInfoCount(), 5u);  // the library stands on its own copy
}

// Reading the type library of a module file, directly or through the registry, runs none of
// its code (its constructor would leave a marker file).
TEST_F(Damaged, TheModuleIsNeverRun) {
  const std::string marker = dir_.file("loaded");
  setenv("KOTEST_LOAD_MARKER", marker.c_str(), 1);
  HRESULT hr = E_FAIL;
  auto lib = Load(SAMPLE_MODULE, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(lib->GetTypeInfoCount(), 5u);
  setenv("KOCOM_REGISTRY", dir_.file("registry").c_str(), 1);
  const std::string path = SAMPLE_MODULE;
  ASSERT_EQ(RegisterTypeLib(lib.get(), std::u16string(path.begin(), path.end()).c_str(), nullptr), S_OK);
  TLIBATTR* a = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
  kocom::ComPtr<ITypeLib> registered;
  EXPECT_EQ(LoadRegTypeLib(a->guid, a->wMajorVerNum, a->wMinorVerNum, a->lcid, registered.put()), S_OK);
  lib->ReleaseTLibAttr(a);
  EXPECT_TRUE(registered);
  unsetenv("KOCOM_REGISTRY");
  unsetenv("KOTEST_LOAD_MARKER");
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "reading the type library ran the module";
  // The marker does appear when the module is loaded: the check above can fail.
  setenv("KOTEST_LOAD_MARKER", marker.c_str(), 1);
  HMODULE loaded = LoadLibraryW(std::u16string(path.begin(), path.end()).c_str());
  unsetenv("KOTEST_LOAD_MARKER");
  ASSERT_NE(loaded, nullptr);
  FreeLibrary(loaded);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

// A name without a folder is a file of the current folder, module or not, never one the
// dynamic loader would search for elsewhere.
TEST_F(Damaged, ABareNameIsAFileOfTheCurrentFolder) {
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  // Copies in a folder on no search path, under names the loader knows nowhere else.
  for (const char* from : {SAMPLE_MODULE, SAMPLE_TLB}) {
    std::string bytes = ReadBytes(from);
    std::string to = dir_.file(from == std::string(SAMPLE_TLB) ? "bare.tlb" : "bare.so");
    std::ofstream(to, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  struct Case {
    std::string folder, name;
  } cases[] = {{dir_.path(), "bare.so"}, {dir_.path(), "bare.tlb"}};
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(c.folder.c_str()), 0);
    HRESULT hr = E_FAIL;
    auto lib = Load(c.name, &hr);
    EXPECT_EQ(hr, S_OK) << c.name;
    EXPECT_EQ(lib ? lib->GetTypeInfoCount() : 0u, 5u);
  }
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}

TEST_F(Damaged, EveryTruncationIsRefused) {
  for (size_t n = 0; n < good_.size(); ++n) {
    ASSERT_EQ(LoadBytes(good_.substr(0, n)), TYPE_E_INVDATAREAD) << "cut at " << n;
  }
  EXPECT_EQ(LoadBytes(good_ + std::string(1, '\0')), TYPE_E_INVDATAREAD);
}

TEST_F(Damaged, EverySingleByteChangeIsRefused) {
  for (size_t i = 0; i < good_.size(); ++i) {
    std::string bad = good_;
    bad[i] = char(bad[i] ^ 0x5A);
    HRESULT hr = LoadBytes(bad);
    ASSERT_TRUE(hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT) << "byte " << i << " hr " << std::hex << hr;
  }
}

// With the hash made to match, only the structural checks stand between the bytes and the objects.
TEST_F(Damaged, CorruptStructureBehindAValidHashIsRefusedOrSafe) {
  for (size_t i = 16; i < good_.size(); ++i) {
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(good_[i] + 1)}) {
      std::string bad = good_;
      bad[i] = char(value);
      Rehash(bad);
      kocom::ComPtr<ITypeLib> lib;
      HRESULT hr = LoadBytes(bad, &lib);
      if (SUCCEEDED(hr)) {
        Walk(lib.get());
      } else {
        ASSERT_EQ(hr, TYPE_E_INVDATAREAD) << "byte " << i;
      }
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

// What the server file carries besides code: registration scripts, type library, version block
// and string table, found as FindResource finds them: through the loaded module, and in the file
// read as data without loading it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ServerRegistry.h"
#include "kocom/resource.h"

namespace {

struct Resource {
  const uint8_t* data = nullptr;
  DWORD size = 0;
};

Resource Find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  HRSRC r = FindResourceExW(module, type, name, language);
  if (r == nullptr) return {};
  return {static_cast<const uint8_t*>(LockResource(LoadResource(module, r))), SizeofResource(module, r)};
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Dword(const uint8_t* p) { return Word(p) | (static_cast<uint32_t>(Word(p + 2)) << 16); }
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// Walks a version block node {length, value length, type, key, value, children}; collects the
// text values by key and the fixed information of the root.
void Walk(const uint8_t* base, size_t offset, size_t end, std::map<std::u16string, std::u16string>& strings,
          std::vector<uint32_t>& fixed) {
  while (offset + 6 <= end) {
    const uint8_t* node = base + offset;
    const size_t length = Word(node), valueLength = Word(node + 2), type = Word(node + 4);
    ASSERT_GE(length, 6u);
    ASSERT_LE(offset + length, end);
    std::u16string key;
    size_t p = offset + 6;
    while (p + 1 < offset + length && Word(base + p) != 0) {
      key += static_cast<char16_t>(Word(base + p));
      p += 2;
    }
    p = Align4(p + 2);
    const size_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    if (key == u"VS_VERSION_INFO")
      for (size_t i = 0; i + 4 <= valueBytes; i += 4) fixed.push_back(Dword(base + p + i));
    else if (type == 1 && valueLength > 0) {
      std::u16string value;
      for (size_t i = 0; i + 2 <= valueBytes; i += 2)
        if (Word(base + p + i) != 0) value += static_cast<char16_t>(Word(base + p + i));
      strings[key] = value;
    }
    const size_t children = Align4(p + valueBytes);
    if (children < offset + length) Walk(base, children, offset + length, strings, fixed);
    offset = Align4(offset + length);
  }
}

// The parameter: the file read as data instead of the loaded module.
class ResourceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      module_ = data_ = LoadLibraryExW(kotest::ModulePath("KoTessel.so").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
      ASSERT_NE(module_, reg_.Module("KoTessel.so")) << "a data file has a handle of its own";
    } else {
      module_ = reg_.Module("KoTessel.so");
    }
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (data_ != nullptr) FreeLibrary(data_);
  }
  kotest::ServerRegistry reg_;
  HMODULE module_ = nullptr;
  HMODULE data_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Server, ResourceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AsData" : "Loaded"; });

TEST_P(ResourceTest, ScriptsAndTypeLibraryAreCarried) {
  for (WORD id : {101, 102, 103}) {
    SCOPED_TRACE(id);
    Resource r = Find(module_, u"REGISTRY", MAKEINTRESOURCEW(id), 0x0409);
    ASSERT_NE(r.data, nullptr);
    std::string text(reinterpret_cast<const char*>(r.data), r.size);
    EXPECT_NE(text.find("HKCR"), std::string::npos);
  }
  Resource tlb = Find(module_, u"TYPELIB", MAKEINTRESOURCEW(1), 0x0409);
  EXPECT_NE(tlb.data, nullptr);
  EXPECT_GT(tlb.size, 0u);
}

TEST_P(ResourceTest, StringHundredNamesTheServer) {
  WCHAR text[32] = {};
  ASSERT_EQ(LoadStringW(module_, 100, text, 32), 8);
  EXPECT_EQ(std::u16string(text), u"KoTessel");
}

TEST_P(ResourceTest, VersionBlockCarriesNumbersAndTexts) {
  Resource r = Find(module_, RT_VERSION, MAKEINTRESOURCEW(1), 0x0409);
  ASSERT_NE(r.data, nullptr);
  ASSERT_EQ(Word(r.data), r.size);
  std::map<std::u16string, std::u16string> strings;
  std::vector<uint32_t> fixed;
  Walk(r.data, 0, r.size, strings, fixed);
  ASSERT_EQ(fixed.size(), 13u);
  EXPECT_EQ(fixed[0], 0xFEEF04BDu);
  EXPECT_EQ(fixed[2], 0x00010001u);  // file version 1.1
  EXPECT_EQ(fixed[3], 0x0000006Fu);  // .0.111
  EXPECT_EQ(fixed[4], 0x00010001u);  // product version
  EXPECT_EQ(fixed[5], 0x0000006Fu);
  const std::map<std::u16string, std::u16string> expected = {
      {u"CompanyName", u""},
      {u"FileDescription", u"KoTessel   ActiveX DLL"},
      {u"FileVersion", u"1.1.0.111"},
      {u"InternalName", u"KoTessel.dll"},
      {u"LegalCopyright", u""},
      {u"OriginalFilename", u"KoTessel.dll"},
      {u"ProductName", u"KoTessel Module"},
      {u"ProductVersion", u"1.1.0.111"},
  };
  EXPECT_EQ(strings, expected);
}

}  // namespace

// Resource lookup through the module table: the test program's own (a null module) and those of
// loaded modules.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kocom/kocom.h"
#include "kocom/resource.h"

namespace {

std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(TYPELIB_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Bytes(HMODULE module, HRSRC r) {
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, r)));
  return data ? std::string(data, SizeofResource(module, r)) : std::string();
}

TEST(Resources, FoundByTypeAndIdWithTheirBytes) {
  struct Case {
    LPCWSTR type;
    LPCWSTR name;
    const char* fixture;
  } cases[] = {
      {u"REGISTRY", MAKEINTRESOURCEW(101), "Sample.rgs"},
      {u"registry", u"#101", "Sample.rgs"},  // names ignore case; "#n" is the id n
      {RT_VERSION, MAKEINTRESOURCEW(1), "blob.bin"},
      {u"#16", MAKEINTRESOURCEW(1), "blob.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    HRSRC r = FindResourceW(nullptr, c.name, c.type);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Bytes(nullptr, r), ReadFixture(c.fixture));
    // Text resources end in a zero byte past their size.
    EXPECT_EQ(static_cast<const char*>(LoadResource(nullptr, r))[SizeofResource(nullptr, r)], '\0');
  }
}

TEST(Resources, MissingOnesSayWhatIsMissing) {
  struct Case {
    LPCWSTR type;
    LPCWSTR name;
    DWORD error;
  } cases[] = {
      {u"REGISTRY", MAKEINTRESOURCEW(102), ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"REGISTRY", u"Sample", ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"TYPELIB", MAKEINTRESOURCEW(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(7), ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

TEST(Resources, LanguageChoice) {
  EXPECT_EQ(Bytes(nullptr, FindResourceExW(nullptr, u"TEXT", MAKEINTRESOURCEW(7), 0x0407)), ReadFixture("text_de.txt"));
  EXPECT_EQ(Bytes(nullptr, FindResourceExW(nullptr, u"TEXT", MAKEINTRESOURCEW(7), 0x0409)), ReadFixture("text_en.txt"));
  // Without a language, US English is preferred over the first one listed.
  EXPECT_EQ(Bytes(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"TEXT")), ReadFixture("text_en.txt"));
  EXPECT_EQ(Bytes(nullptr, FindResourceExW(nullptr, u"TEXT", MAKEINTRESOURCEW(7), 0)), ReadFixture("text_en.txt"));
  SetLastError(0);
  EXPECT_EQ(FindResourceExW(nullptr, u"TEXT", MAKEINTRESOURCEW(7), 0x040C), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST(Resources, LoadStringCopiesTruncatesAndPoints) {
  WCHAR buffer[16];
  EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 16), 8);
  EXPECT_EQ(std::u16string(buffer), u"KoTessel");
  EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"KoT");
  EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 16), 14);
  EXPECT_EQ(std::u16string(buffer), u"Grüße\t\"quoted\"");
  LPCWSTR direct = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, 100, reinterpret_cast<LPWSTR>(&direct), 0), 8);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::u16string(direct, 8), u"KoTessel");
  buffer[0] = u'x';
  EXPECT_EQ(LoadStringW(nullptr, 102, buffer, 16), 0);
  EXPECT_EQ(buffer[0], u'\0');
}

// A module loaded for the test and freed after it.
class LoadedModule {
 public:
  explicit LoadedModule(const char* path) {
    std::string p(path);
    std::u16string wide(p.begin(), p.end());
    module_ = LoadLibraryW(wide.c_str());
  }
  ~LoadedModule() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

TEST(ModuleResources, FoundThroughTheLoadedModule) {
  LoadedModule sample(SAMPLE_MODULE);
  ASSERT_NE(sample.get(), nullptr);
  HRSRC typelib = FindResourceW(sample.get(), MAKEINTRESOURCEW(1), u"TYPELIB");
  ASSERT_NE(typelib, nullptr);
  std::ifstream in(SAMPLE_TLB, std::ios::binary);
  std::string tlb{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(Bytes(sample.get(), typelib), tlb);
  EXPECT_EQ(Bytes(sample.get(), FindResourceExW(sample.get(), u"REGISTRY", MAKEINTRESOURCEW(101), 0x0409)),
            ReadFixture("Sample.rgs"));
  WCHAR text[16];
  EXPECT_EQ(LoadStringW(sample.get(), 100, text, 16), 6);
  EXPECT_EQ(std::u16string(text), u"Sample");
  // Each module has its own table: the program's string 100 is not the module's.
  EXPECT_EQ(LoadStringW(nullptr, 100, text, 16), 8);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(sample.get(), MAKEINTRESOURCEW(7), u"TEXT"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(ModuleResources, AModuleWithoutATableFindsNothingOfItsDependencies) {
  LoadedModule bare(NORESOURCES_MODULE);
  ASSERT_NE(bare.get(), nullptr);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(bare.get(), MAKEINTRESOURCEW(101), u"REGISTRY"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
  // Nor does a handle that is no loaded module.
  int notAModule = 0;
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&notAModule), MAKEINTRESOURCEW(101), u"REGISTRY"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace

// Resource lookup through the module table: the test program's own (a null module) and those of
// loaded modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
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

// A module file read as data: its resources come from the file, and nothing of it runs.
class DataFile {
 public:
  explicit DataFile(const std::string& path) {
    std::u16string wide(path.begin(), path.end());
    module_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~DataFile() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

std::string TempPath(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

TEST(ModuleResources, ReadFromTheFileAsDataWithoutRunningIt) {
  const std::string marker = TempPath("kocom-resource-marker-" + std::to_string(getpid()));
  setenv("KOTEST_LOAD_MARKER", marker.c_str(), 1);
  {
    DataFile sample(SAMPLE_MODULE);
    ASSERT_NE(sample.get(), nullptr);
    std::ifstream in(SAMPLE_TLB, std::ios::binary);
    std::string tlb{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(Bytes(sample.get(), FindResourceW(sample.get(), MAKEINTRESOURCEW(1), u"TYPELIB")), tlb);
    EXPECT_EQ(Bytes(sample.get(), FindResourceExW(sample.get(), u"REGISTRY", MAKEINTRESOURCEW(101), 0x0409)),
              ReadFixture("Sample.rgs"));
    WCHAR text[16];
    EXPECT_EQ(LoadStringW(sample.get(), 100, text, 16), 6);
    EXPECT_EQ(std::u16string(text), u"Sample");
    // Nothing to call in a file read as data, but its name is known.
    EXPECT_EQ(GetProcAddress(sample.get(), "SampleModuleMarker"), nullptr);
    WCHAR name[4096];
    DWORD n = GetModuleFileNameW(sample.get(), name, 4096);
    std::string canonical = std::filesystem::canonical(SAMPLE_MODULE).string();
    EXPECT_EQ(std::u16string(name, n), std::u16string(canonical.begin(), canonical.end()));
  }
  unsetenv("KOTEST_LOAD_MARKER");
  EXPECT_FALSE(std::filesystem::exists(marker)) << "reading the module's resources ran it";
  std::filesystem::remove(marker);
}

// Damaged copies of a module: read as data, each is refused or found without resources, and no
// read strays outside the file (the sanitizer stages watch that).
TEST(ModuleResources, DamagedModuleFilesAreRefusedAsData) {
  std::ifstream in(SAMPLE_MODULE, std::ios::binary);
  const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(good.size(), 64u);
  const size_t section = good.find("KORS");
  ASSERT_NE(section, std::string::npos);
  // The good file with one field overwritten.
  auto with = [&](size_t at, auto value) {
    std::string b = good;
    std::memcpy(&b[at], &value, sizeof value);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut after the ELF header", good.substr(0, 64)},
      {"cut inside the resources", good.substr(0, section + 20)},
      {"cut before the section headers", good.substr(0, good.size() - 100)},
      {"section headers far outside", with(0x28, ~0ull - 8)},  // e_shoff
      {"directory of another format", with(section, 'X')},
      {"directory larger than it says", with(section + 12, uint32_t(0x7FFFFFFF))},
      {"entry count beyond the directory", with(section + 8, uint32_t(0x10000000))},
      {"entry data outside the directory", with(section + 16 + 12, uint32_t(0x7FFFFFF0))},
  };
  const std::string path = TempPath("kocom-damaged-" + std::to_string(getpid()) + ".so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    DataFile damaged(path);
    if (!damaged.get()) continue;
    SetLastError(0);
    EXPECT_EQ(FindResourceW(damaged.get(), MAKEINTRESOURCEW(1), u"TYPELIB"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
  }
  std::filesystem::remove(path);
  // Not a module at all, and no file at all.
  const std::u16string tlb = [] {
    std::string p = SAMPLE_TLB;
    return std::u16string(p.begin(), p.end());
  }();
  EXPECT_EQ(LoadLibraryExW(tlb.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(LoadLibraryExW(u"/nonexistent/module.so", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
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

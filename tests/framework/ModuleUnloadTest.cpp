// Unloading the module leaves ffmpeg's libraries loaded: they allocate while loading and free
// nothing on unload, so a host that unloads and reloads the module would leak each time.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "kocom/kocom.h"

namespace {

bool Loaded(const char* soname)
{
    void* h = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

TEST(ModuleUnload, FfmpegLibrariesOutliveTheModule)
{
    if (Loaded("libavcodec.so.59") || Loaded("libswscale.so.6"))
        GTEST_SKIP() << "ffmpeg is already loaded in this process; run this test in a process of its own";
    // A copy of its own, so no other test's reference keeps the module itself loaded.
    kotest::TempDir dir;
    const std::string copy = dir.file("KoFramework.so");
    std::filesystem::copy_file(KOTESSEL_BIN_DIR "/KoFramework.so", copy);
    const std::u16string wide(copy.begin(), copy.end());
    for (int round = 0; round < 2; ++round) {
        HMODULE module = LoadLibraryW(wide.c_str());
        ASSERT_NE(module, nullptr) << KoGetLastLoadError();
        ASSERT_TRUE(Loaded("libavcodec.so.59"));
        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_TRUE(Loaded(copy.c_str()) == false) << "the module copy did not unload";
        EXPECT_TRUE(Loaded("libavcodec.so.59"));
        EXPECT_TRUE(Loaded("libswscale.so.6"));
    }
}

}  // namespace

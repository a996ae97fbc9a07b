// The codec's libraries (ffmpeg's) load on the first conversion, not with the module, and then
// outlive it: they allocate while loading and free nothing on unload, so a host that unloads and
// reloads the module would leak each time.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "kocom/kocom.h"
#include "kofw/KoFramework.h"

namespace {

bool Loaded(const char* soname) {
  void* h = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

template <class T>
kocom::ComPtr<T> CreateFrom(HMODULE module, REFCLSID clsid) {
  auto getClassObject =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"));
  kocom::ComPtr<IClassFactory> factory;
  kocom::ComPtr<T> obj;
  if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.put_void())))
    factory->CreateInstance(nullptr, uuidof<T>(), obj.put_void());
  return obj;
}

// Encodes one black 625/50 picture through the module's own frame converter.
bool EncodeOnePicture(HMODULE module) {
  auto conv = CreateFrom<IKoFrameConverter>(module, CLSID_KoFrameConverter);
  auto picture = CreateFrom<IKoMediaSample>(module, CLSID_KoMediaData);
  if (!conv || !picture) return false;
  const LONG bytes = 720 * 576 * 3;
  BYTE* buf = nullptr;
  picture->Allocate(bytes);
  picture->GetBuffer(&buf);
  if (!buf) return false;
  std::memset(buf, 0, bytes);
  picture->SetSize(bytes);
  picture->SetMediaType(201);
  picture->SetFourCC(0x33424752);  // "RGB3"
  picture->SetPictureSize(720, 576);
  conv->StartWriting();
  kocom::ComPtr<IUnknown> frame;
  conv->PutFrame(0, picture.get());
  conv->GetFrame(frame.put());
  return bool(frame);
}

TEST(ModuleUnload, FfmpegLibrariesLoadOnFirstConversionAndOutliveTheModule) {
  if (Loaded("libavcodec.so.59") || Loaded("libswscale.so.6"))
    GTEST_SKIP() << "ffmpeg is already loaded in this process; run this test in a process of its own";
  // Copies of their own, so no other test's reference keeps the module itself loaded.
  kotest::TempDir dir;
  const std::string copy = dir.file("KoFramework.so");
  std::filesystem::copy_file(KOTESSEL_BIN_DIR "/KoFramework.so", copy);
  std::filesystem::copy_file(KOTESSEL_BIN_DIR "/KoFrameworkCodec.so", dir.file("KoFrameworkCodec.so"));
  const std::u16string wide(copy.begin(), copy.end());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HMODULE module = LoadLibraryW(wide.c_str());
    ASSERT_NE(module, nullptr) << KoGetLastLoadError();
    EXPECT_EQ(Loaded("libavcodec.so.59"), round > 0);
    ASSERT_TRUE(EncodeOnePicture(module));
    ASSERT_TRUE(Loaded("libavcodec.so.59"));
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(Loaded(copy.c_str()) == false) << "the module copy did not unload";
    EXPECT_TRUE(Loaded("libavcodec.so.59"));
    EXPECT_TRUE(Loaded("libswscale.so.6"));
  }
}

}  // namespace

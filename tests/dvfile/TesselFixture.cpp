#include "TesselFixture.h"

#include "ModuleReleaseCheck.h"
#include "Process.h"
#include "ServerRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace tesseltest {

namespace {

std::unique_ptr<kotest::ServerRegistry> g_registry;

// The registry (and the modules it loaded) goes before exit: freed from an exit handler, a module
// would see its DllMain called after its own statics were destroyed.
class RegistryEnvironment : public testing::Environment {
  void TearDown() override { g_registry.reset(); }
};
[[maybe_unused]] testing::Environment* const g_registryEnvironment =
    testing::AddGlobalTestEnvironment(new RegistryEnvironment);
// Every test leaves no object of either module alive behind it.
[[maybe_unused]] const bool g_releaseChecked = kotest::CheckModulesReleasedAfterEachTest();

}  // namespace

void TesselTest::SetUpTestSuite() {
  if (g_registry) return;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_registry = std::make_unique<kotest::ServerRegistry>();
  ASSERT_EQ(g_registry->RegisterAll(), S_OK);
}

void TesselTest::TearDownTestSuite() {}

ComPtr<ITessel> TesselTest::NewTessel() const {
  CLSID clsid{};
  ComPtr<ITessel> t;
  EXPECT_EQ(CLSIDFromProgID(u"KoTessel.Tessel", &clsid), S_OK);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITessel>(), t.put_void()), S_OK);
  return t;
}

std::string TesselTest::Save(const dvsynth::Clip& clip, const std::string& name) const {
  const std::string path = dir_.file(name);
  EXPECT_TRUE(dvsynth::WriteClip(clip, path));
  return path;
}

std::vector<uint8_t> TesselTest::ServerAudio(const std::string& path, LONG block) const {
  std::vector<uint8_t> pcm;
  ComPtr<ITessel> t = NewTessel();
  EXPECT_EQ(t->OpenFile(Name(path).get()), S_OK);
  for (;;) {
    ComPtr<IUnknown> a;
    EXPECT_EQ(t->ReadAudioSamples(block, a.put()), S_OK);
    const Block b = Inspect(a.get());
    if (!b.present) break;
    pcm.insert(pcm.end(), b.bytes.begin() + 18, b.bytes.end());
  }
  return pcm;
}

std::vector<uint8_t> TesselTest::ServerPictures(const std::string& path) const {
  std::vector<uint8_t> pictures;
  ComPtr<ITessel> t = NewTessel();
  EXPECT_EQ(t->OpenFile(Name(path).get()), S_OK);
  for (;;) {
    ComPtr<IUnknown> v;
    EXPECT_EQ(t->ReadVideo(v.put()), S_OK);
    const Block b = Inspect(v.get());
    if (!b.present) break;
    pictures.insert(pictures.end(), b.bytes.begin(), b.bytes.end());
  }
  return pictures;
}

void TesselTest::CopyThroughServer(const std::string& from, const std::string& to) const {
  ComPtr<ITessel> in = NewTessel(), out = NewTessel();
  in->put_CompressedVideo(VARIANT_TRUE);
  ASSERT_EQ(in->OpenFile(Name(from).get()), S_OK);
  ASSERT_EQ(out->CreateVideoFile(Name(to).get()), S_OK);
  for (;;) {
    ComPtr<IUnknown> v;
    ASSERT_EQ(in->ReadVideo(v.put()), S_OK);
    if (!v) break;
    ASSERT_EQ(out->WriteVideo(v.get()), S_OK);
  }
  ASSERT_EQ(out->CloseFile(), S_OK);
}

std::string FfmpegAudio(const std::string& path) {
  const kotest::ProcessResult r = kotest::RunFfmpeg({"-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::string FfmpegPictureSums(const std::string& path) {
  const kotest::ProcessResult r = kotest::RunFfmpeg({"-i", path, "-map", "0:v:0", "-f", "framemd5", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

dvsynth::ClipOptions Options(dvsynth::TvSystem system, int sampleRate, dvsynth::AudioKind audio) {
  dvsynth::ClipOptions options;
  options.system = system;
  options.sampleRate = sampleRate;
  options.audio = audio;
  options.picture = dvsynth::PictureKind::StillPattern;
  return options;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Block Inspect(IUnknown* sample) {
  Block b;
  ComPtr<IKoMediaSample> s;
  if (sample) sample->QueryInterface(uuidof<IKoMediaSample>(), s.put_void());
  if (!s) return b;
  b.present = true;
  s->GetMediaType(&b.mediaType);
  BYTE* buffer = nullptr;
  LONG size = 0;
  s->GetBuffer(&buffer);
  s->GetSize(&size);
  if (buffer && size > 0) b.bytes.assign(buffer, buffer + size);
  s->GetTime(&b.time);
  s->GetDuration(&b.duration);
  s->GetDiscontinuity(&b.discontinuity);
  return b;
}

ComPtr<IKoMediaData> NewFrameObject(const uint8_t* data, size_t size, LONG mediaType) {
  ComPtr<IKoMediaData> frame;
  CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, uuidof<IKoMediaData>(), frame.put_void());
  if (!frame) return frame;
  frame->Allocate(static_cast<LONG>(size > 144000 ? size : 144000));
  BYTE* buffer = nullptr;
  frame->GetBuffer(&buffer);
  if (buffer && size) std::memcpy(buffer, data, size);
  frame->SetSize(static_cast<LONG>(size));
  frame->SetMediaType(mediaType);
  return frame;
}

VideoInfo VideoOf(IUnknown* format) {
  VideoInfo v;
  ComPtr<IKoVideoFormat> f;
  if (format) format->QueryInterface(uuidof<IKoVideoFormat>(), f.put_void());
  if (!f) return v;
  f->GetFourCC(&v.fourCC);
  f->GetWidth(&v.width);
  f->GetHeight(&v.height);
  f->GetFrameRate(&v.frameRate);
  return v;
}

AudioInfo AudioOf(IUnknown* format) {
  AudioInfo a;
  ComPtr<IKoAudioFormat> f;
  if (format) format->QueryInterface(uuidof<IKoAudioFormat>(), f.put_void());
  if (!f) return a;
  f->GetSampleRate(&a.sampleRate);
  f->GetChannels(&a.channels);
  f->GetBlockAlign(&a.blockAlign);
  f->GetBitsPerSample(&a.bits);
  return a;
}

HRESULT ProbeBySlot(ITessel* tessel, BSTR name, VARIANT_BOOL* result) {
  using Probe = HRESULT (*)(ITessel*, BSTR, VARIANT_BOOL*);
  void** table = *reinterpret_cast<void***>(tessel);
  return reinterpret_cast<Probe>(table[68])(tessel, name, result);
}

std::vector<int16_t> PcmOf(const Block& block) {
  std::vector<int16_t> pcm;
  if (block.bytes.size() <= 18) return pcm;
  pcm.resize((block.bytes.size() - 18) / 2);
  std::memcpy(pcm.data(), block.bytes.data() + 18, pcm.size() * 2);
  return pcm;
}

}  // namespace tesseltest

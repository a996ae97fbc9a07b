// CDVDemuxer on synthesised clips, with the framework's objects made through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ComChecks.h"
#include "FakeOuter.h"
#include "FakeSink.h"
#include "FfmpegClips.h"
#include "FileBytes.h"
#include "Process.h"
#include "ServerErrors.h"
#include "ServerRegistry.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "demux/CDVDemuxer.h"
#include "dvformat/AudioSamples.h"
#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"
#include "kocom/atl/Atl.h"
#include "kocom/kocom.h"
#include "kocom/typeinfo.h"
#include "kofw/KoFramework.h"
#include "shell/TypeInfo.h"
#include "kotessel/KoTessel.h"

KOCOM_DEFINE_MODULE(kocom::atl::ComModule, g_testModule)

namespace {

using dvsynth::TvSystem;
using kocom::ComPtr;

using namespace kotest::server_errors;

std::u16string ClsidText(REFCLSID clsid) {
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

// Removes a class's InprocServer32 key for a scope, so creating it fails; restored after.
class Unregistered {
 public:
  explicit Unregistered(REFCLSID clsid) : key_(u"CLSID\\" + ClsidText(clsid) + u"\\InprocServer32") {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      DWORD type = 0, size = sizeof(path_);
      RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path_), &size);
      RegCloseKey(k);
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key_.c_str());
  }
  ~Unregistered() {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    std::u16string p(path_);
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(p.c_str()),
                   static_cast<DWORD>((p.size() + 1) * 2));
    const std::u16string model = u"Both";
    RegSetValueExW(k, u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model.c_str()),
                   static_cast<DWORD>((model.size() + 1) * 2));
    RegCloseKey(k);
  }

 private:
  std::u16string key_;
  char16_t path_[1024] = {};
};

ComPtr<IDVDemuxer> MakeDemuxer(HRESULT* result = nullptr) {
  ComPtr<IDVDemuxer> d;
  HRESULT hr =
      kocom::atl::ComCreator<kotessel::demux::CDVDemuxer>::CreateInstance(nullptr, IID_IDVDemuxer, d.put_void());
  if (result) *result = hr;
  return d;
}

struct FrameTimes {
  bool timeValid = false;
  double time = 0;
  bool durationValid = false;
  double duration = 0;
  bool discontinuity = false;
};

ComPtr<IKoMediaData> MakeFrame(const uint8_t* bytes, size_t size, const FrameTimes& t = {}) {
  ComPtr<IKoMediaData> f;
  CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IKoMediaData, f.put_void());
  if (!f) return f;
  f->Allocate(static_cast<LONG>(size));
  BYTE* p = nullptr;
  f->GetBuffer(&p);
  if (size) std::memcpy(p, bytes, size);
  f->SetSize(static_cast<LONG>(size));
  if (t.timeValid) f->SetTime(t.time);
  if (t.durationValid) f->SetDuration(t.duration);
  f->SetDiscontinuity(t.discontinuity ? 1 : 0);
  return f;
}

LONG Send(IDVDemuxer* d, const uint8_t* bytes, size_t size, const FrameTimes& t = {}, HRESULT* hr = nullptr) {
  ComPtr<IKoMediaData> f = MakeFrame(bytes, size, t);
  LONG found = -1;
  HRESULT r = d->SendData(f.get(), &found);
  if (hr) {
    *hr = r;
  } else {
    EXPECT_EQ(r, S_OK);
  }
  return found;
}
LONG SendFrame(IDVDemuxer* d, const dvsynth::Clip& clip, size_t i, const FrameTimes& t = {}) {
  return Send(d, clip.frame(i), clip.frameSize, t);
}

// What an audio block holds.
struct Block {
  bool present = false;
  std::vector<uint8_t> header;
  std::vector<int16_t> pcm;
  bool timeValid = false, durationValid = false;
  double time = 0, duration = 0;
  SHORT discontinuity = 0;
};
Block Read(IUnknown* unk) {
  Block b;
  ComPtr<IKoMediaSample> s;
  if (!unk || FAILED(unk->QueryInterface(IID_IKoMediaSample, s.put_void())) || !s) return b;
  b.present = true;
  BYTE* p = nullptr;
  LONG size = 0;
  s->GetBuffer(&p);
  s->GetSize(&size);
  EXPECT_GE(size, 18);
  if (size < 18 || !p) return b;
  b.header.assign(p, p + 18);
  b.pcm.resize((size - 18) / 2);
  std::memcpy(b.pcm.data(), p + 18, b.pcm.size() * 2);
  SHORT v = 0;
  s->GetTimeValid(&v);
  b.timeValid = v != 0;
  if (b.timeValid) s->GetTime(&b.time);
  s->GetDurationValid(&v);
  b.durationValid = v != 0;
  if (b.durationValid) s->GetDuration(&b.duration);
  s->GetDiscontinuity(&b.discontinuity);
  return b;
}
Block TakeAll(IDVDemuxer* d) {
  ComPtr<IUnknown> u;
  EXPECT_EQ(d->ReceiveData(1, u.put()), S_OK);
  return Read(u.get());
}
Block TakeSamples(IDVDemuxer* d, LONG n) {
  ComPtr<IUnknown> u;
  EXPECT_EQ(d->ReceiveAudioSamples(n, u.put()), S_OK);
  return Read(u.get());
}

uint16_t U16(const std::vector<uint8_t>& h, size_t o) { return static_cast<uint16_t>(h[o] | (h[o + 1] << 8)); }
uint32_t U32(const std::vector<uint8_t>& h, size_t o) { return U16(h, o) | (uint32_t{U16(h, o + 2)} << 16); }

struct ErrorText {
  std::u16string description, source;
  GUID iid{};
};
ErrorText TakeErrorInfo() {
  ErrorText e;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return e;
  kocom::BStr d, s;
  info->GetDescription(d.put());
  info->GetSource(s.put());
  info->GetGUID(&e.iid);
  e.description = d.str();
  e.source = s.str();
  return e;
}

dvsynth::Clip Counter(TvSystem system, int frames, int rate = 48000, int displaySelect = 0) {
  dvsynth::ClipOptions options;
  options.system = system;
  options.sampleRate = rate;
  options.audio = dvsynth::AudioKind::Counter;
  options.picture = dvsynth::PictureKind::StillPattern;
  options.displaySelect = displaySelect;
  return dvsynth::MakeClip(options, frames);
}

class Demuxer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(kotest::ProcessRegistry().Register("KoFramework.so"), S_OK); }
  void SetUp() override {
    demux_ = MakeDemuxer();
    ASSERT_TRUE(demux_);
  }
  void TearDown() override {
    demux_ = nullptr;
    // Every object made by the test is gone again.
    EXPECT_EQ(g_testModule.GetLockCount(), 0);
  }
  static const dvsynth::Clip& Pal() {
    static const dvsynth::Clip clip = Counter(TvSystem::k625_50, 6);
    return clip;
  }

  ComPtr<IDVDemuxer> demux_;
};

// ---- object, interfaces, stream table -----------------------------------------------------------

TEST_F(Demuxer, NewObjectHasNoStreamsAndBothEnabled) {
  LONG count = -1;
  EXPECT_EQ(demux_->get_StreamsCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  for (USHORT id : {0, 1, 2, 7}) {
    SCOPED_TRACE(id);
    VARIANT_BOOL present = 1, enabled = 0;
    LONG type = -1;
    EXPECT_EQ(demux_->StreamPresent(id, &present), S_OK);
    EXPECT_EQ(present, VARIANT_FALSE);
    EXPECT_EQ(demux_->StreamMediaTypeByID(id, &type), S_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(demux_->get_StreamEnabled(id, &enabled), S_OK);
    EXPECT_EQ(enabled, id < 2 ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IUnknown> setting;
    EXPECT_EQ(demux_->StreamSettingByID(id, setting.put()), S_OK);
    EXPECT_FALSE(setting);
  }
  for (auto [index, id] : {std::pair<LONG, USHORT>{0, 0}, {1, 1}, {5, 0}, {-1, 0}}) {
    USHORT got = 99;
    EXPECT_EQ(demux_->StreamIDGetAt(index, &got), S_OK);
    EXPECT_EQ(got, id) << index;
  }
  ComPtr<IUnknown> data;
  EXPECT_EQ(demux_->ReceiveVideo(data.put()), S_OK);
  EXPECT_FALSE(data);
  EXPECT_EQ(demux_->ReceiveAudioSamples(0, data.put()), S_OK);
  EXPECT_FALSE(data);
}

TEST_F(Demuxer, AnswersItsInterfacesWithOneDispatchPointer) {
  EXPECT_TRUE(kotest::AnswersInterfaces(
      demux_.get(),
      {&IID_IUnknown, &IID_IDVDemuxer, &IID_IKoDemuxerTemplate, &IID_IDispatch, &IID_IConnectionPointContainer,
       &IID_ISupportErrorInfo, &IID_IProvideClassInfo2, &IID_IProvideClassInfo},
      {&IID_IConnectionPoint, &IID_IClassFactory, &IID_IKoMediaData, &DIID__IDVDemuxerEvents}));

  ComPtr<IDispatch> disp = demux_.try_query<IDispatch>();
  ComPtr<IKoDemuxerTemplate> templ = demux_.try_query<IKoDemuxerTemplate>();
  ComPtr<IUnknown> unk = demux_.try_query<IUnknown>();
  EXPECT_EQ(static_cast<void*>(disp.get()), static_cast<void*>(demux_.get()));
  EXPECT_EQ(static_cast<void*>(templ.get()), static_cast<void*>(demux_.get()));
  EXPECT_EQ(static_cast<void*>(unk.get()), static_cast<void*>(demux_.get()));
}

TEST_F(Demuxer, ErrorInfoSupportAndSourceInterface) {
  auto sei = demux_.try_query<ISupportErrorInfo>();
  ASSERT_TRUE(sei);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDVDemuxer), S_OK);
  for (const IID* iid : {&IID_IKoDemuxerTemplate, &IID_IDispatch, &IID_IUnknown, &IID_ITessel})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(*iid), S_FALSE);

  auto pci = demux_.try_query<IProvideClassInfo2>();
  ASSERT_TRUE(pci);
  GUID g{};
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
  EXPECT_TRUE(g == DIID__IDVDemuxerEvents);
  EXPECT_EQ(pci->GetGUID(2, &g), E_INVALIDARG);
  EXPECT_TRUE(g == GUID_NULL);
}

TEST_F(Demuxer, AggregatesUnderAControllingOuter) {
  kotest::FakeOuter outer;
  void* p = nullptr;
  EXPECT_EQ(kocom::atl::ComCreator<kotessel::demux::CDVDemuxer>::CreateInstance(&outer, IID_IDVDemuxer, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(kocom::atl::ComCreator<kotessel::demux::CDVDemuxer>::CreateInstance(&outer, IID_IUnknown, &p), S_OK);
  outer.inner = static_cast<IUnknown*>(p);
  EXPECT_EQ(outer.refs, 1u);

  ComPtr<IDVDemuxer> d;
  ASSERT_EQ(outer.QueryInterface(IID_IDVDemuxer, d.put_void()), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner object's references belong to the outer
  ComPtr<IUnknown> identity;
  d->QueryInterface(IID_IUnknown, identity.put_void());
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  LONG count = -1;
  EXPECT_EQ(d->get_StreamsCount(&count), S_OK);
  identity = nullptr;
  d = nullptr;
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(Demuxer, CreationFailsWithoutTheAudioQueue) {
  demux_ = nullptr;
  HRESULT hr = S_OK;
  {
    Unregistered gone(CLSID_KoAudioQueue);
    EXPECT_FALSE(MakeDemuxer(&hr));
  }
  EXPECT_EQ(hr, kControlNotInstalled);
  EXPECT_EQ(TakeErrorInfo().description, u"Control not installed.");
  EXPECT_EQ(g_testModule.GetLockCount(), 0);
  {
    Unregistered gone(CLSID_KoStreamVideoFormat);
    EXPECT_FALSE(MakeDemuxer(&hr));
  }
  EXPECT_EQ(hr, kControlNotInstalled);
  EXPECT_TRUE(MakeDemuxer(&hr));
}

TEST_F(Demuxer, NullOutPointersAreInvalidArguments) {
  struct Case {
    const char* name;
    HRESULT hr;
  } cases[] = {
      {"StreamsCount", demux_->get_StreamsCount(nullptr)},
      {"StreamIDGetAt", demux_->StreamIDGetAt(0, nullptr)},
      {"StreamPresent", demux_->StreamPresent(0, nullptr)},
      {"StreamMediaTypeByID", demux_->StreamMediaTypeByID(0, nullptr)},
      {"StreamSettingByID", demux_->StreamSettingByID(0, nullptr)},
      {"StreamEnabled", demux_->get_StreamEnabled(0, nullptr)},
      {"ReceiveData", demux_->ReceiveData(1, nullptr)},
      {"ReceiveVideo", demux_->ReceiveVideo(nullptr)},
      {"ReceiveAudio", demux_->ReceiveAudio(40.0, nullptr)},
      {"ReceiveAudioSamples", demux_->ReceiveAudioSamples(10, nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hr, kInvalidArgument) << c.name;
  EXPECT_EQ(TakeErrorInfo().description, u"Invalid argument.");
  // The new-streams count is optional.
  EXPECT_EQ(demux_->SendData(MakeFrame(Pal().frame(0), Pal().frameSize).get(), nullptr), S_OK);
  LONG count = 0;
  demux_->get_StreamsCount(&count);
  EXPECT_EQ(count, 2);
}

// ---- discovery and description ------------------------------------------------------------------

struct SystemCase {
  TvSystem system;
  int rate;
  int height;
  double frameRate;
  LONG bitRate;
};

TEST_F(Demuxer, FirstFrameDiscoversAndDescribesBothStreamsInEveryMode) {
  const SystemCase cases[] = {
      {TvSystem::k625_50, 48000, 576, 25.0, 28800000},
      {TvSystem::k625_50, 44100, 576, 25.0, 28800000},
      {TvSystem::k625_50, 32000, 576, 25.0, 28800000},
      {TvSystem::k525_60, 48000, 480, 29.97002997002997, 28771228},
      {TvSystem::k525_60, 44100, 480, 29.97002997002997, 28771228},
      {TvSystem::k525_60, 32000, 480, 29.97002997002997, 28771228},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.system == TvSystem::k625_50 ? "625/50 " : "525/60 ") << c.rate);
    dvsynth::Clip clip = Counter(c.system, 2, c.rate);
    ComPtr<IDVDemuxer> d = MakeDemuxer();
    EXPECT_EQ(SendFrame(d.get(), clip, 0), 2);
    EXPECT_EQ(SendFrame(d.get(), clip, 1), 0);

    ComPtr<IUnknown> setting;
    ASSERT_EQ(d->StreamSettingByID(0, setting.put()), S_OK);
    auto video = setting.try_query<IKoVideoFormat>();
    ASSERT_TRUE(video);
    LONG w = 0, h = 0, ax = 0, ay = 0, bits = 0, p24 = 0;
    ULONG fourcc = 0;
    double rate = 0;
    video->GetWidth(&w);
    video->GetHeight(&h);
    video->GetAspectX(&ax);
    video->GetAspectY(&ay);
    video->GetBitRate(&bits);
    video->GetParam24(&p24);
    video->GetFourCC(&fourcc);
    video->GetFrameRate(&rate);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(ax, 4);
    EXPECT_EQ(ay, 3);
    EXPECT_EQ(rate, c.frameRate);
    EXPECT_EQ(bits, c.bitRate);
    EXPECT_EQ(p24, 2);
    EXPECT_EQ(fourcc, 0x64737664u);

    ASSERT_EQ(d->StreamSettingByID(1, setting.put()), S_OK);
    auto audio = setting.try_query<IKoAudioFormat>();
    ASSERT_TRUE(audio);
    LONG sr = 0, align = 0;
    audio->GetSampleRate(&sr);
    audio->GetBlockAlign(&align);
    EXPECT_EQ(sr, c.rate);
    EXPECT_EQ(align, 4);

    LONG type = 0;
    d->StreamMediaTypeByID(0, &type);
    EXPECT_EQ(type, 200);
    d->StreamMediaTypeByID(1, &type);
    EXPECT_EQ(type, 100);

    // One block per frame: 18-byte header, then exactly the stored PCM.
    Block b = TakeAll(d.get());
    ASSERT_TRUE(b.present);
    std::vector<int16_t> expected = clip.framePcm(0), second = clip.framePcm(1);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(b.pcm, expected);
    EXPECT_EQ(U16(b.header, 0), 1);
    EXPECT_EQ(U16(b.header, 2), 2);
    EXPECT_EQ(U32(b.header, 4), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(U32(b.header, 8), static_cast<uint32_t>(c.rate * 4));
    EXPECT_EQ(U16(b.header, 12), 4);
    EXPECT_EQ(U16(b.header, 14), 16);
    EXPECT_EQ(U16(b.header, 16), 0);
  }
}

TEST_F(Demuxer, FirstPalFrameQueuesOneBlockOf7680Bytes) {
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 0), 2);
  Block b = TakeAll(demux_.get());
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.pcm.size() * 2, 7680u);
  EXPECT_EQ(b.pcm, Pal().framePcm(0));
  EXPECT_FALSE(TakeAll(demux_.get()).present);
}

TEST_F(Demuxer, AspectFollowsTheWideFlag) {
  for (auto [select, ax, ay] : {std::tuple{0, 4, 3}, {2, 16, 9}, {1, 16, 9}, {dvsynth::kNoVauxSourceControl, 4, 3}}) {
    SCOPED_TRACE(select);
    dvsynth::Clip clip = Counter(TvSystem::k625_50, 1, 48000, select);
    ComPtr<IDVDemuxer> d = MakeDemuxer();
    SendFrame(d.get(), clip, 0);
    ComPtr<IUnknown> setting;
    d->StreamSettingByID(0, setting.put());
    auto video = setting.try_query<IKoVideoFormat>();
    ASSERT_TRUE(video);
    LONG x = 0, y = 0;
    video->GetAspectX(&x);
    video->GetAspectY(&y);
    EXPECT_EQ(x, ax);
    EXPECT_EQ(y, ay);
  }
}

TEST_F(Demuxer, SettingsAreIndependentCopies) {
  SendFrame(demux_.get(), Pal(), 0);
  ComPtr<IUnknown> a, b;
  demux_->StreamSettingByID(1, a.put());
  demux_->StreamSettingByID(1, b.put());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  a.try_query<IKoAudioFormat>()->SetSampleRate(11025);
  LONG rate = 0;
  b.try_query<IKoAudioFormat>()->GetSampleRate(&rate);
  EXPECT_EQ(rate, 48000);
  ComPtr<IUnknown> c;
  demux_->StreamSettingByID(1, c.put());
  c.try_query<IKoAudioFormat>()->GetSampleRate(&rate);
  EXPECT_EQ(rate, 48000);
}

TEST_F(Demuxer, VideoCopiesComeOutInOrderAndRestartForgetsEverything) {
  for (size_t i = 0; i < 3; ++i) SendFrame(demux_.get(), Pal(), i);
  for (size_t i = 0; i < 2; ++i) {
    ComPtr<IUnknown> u;
    ASSERT_EQ(demux_->ReceiveVideo(u.put()), S_OK);
    auto f = u.try_query<IKoMediaData>();
    ASSERT_TRUE(f);
    BYTE* p = nullptr;
    LONG size = 0;
    f->GetBuffer(&p);
    f->GetSize(&size);
    ASSERT_EQ(size, Pal().frameSize);
    EXPECT_EQ(std::memcmp(p, Pal().frame(i), size), 0) << i;
  }
  demux_->put_StreamEnabled(1, VARIANT_FALSE);
  EXPECT_EQ(demux_->Restart(), S_OK);
  LONG count = -1;
  demux_->get_StreamsCount(&count);
  EXPECT_EQ(count, 0);
  VARIANT_BOOL enabled = 0;
  demux_->get_StreamEnabled(1, &enabled);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  ComPtr<IUnknown> u;
  demux_->ReceiveVideo(u.put());
  EXPECT_FALSE(u);
  EXPECT_FALSE(TakeAll(demux_.get()).present);
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 3), 2);
}

TEST_F(Demuxer, DisabledStreamsQueueNothingButStayDiscovered) {
  demux_->put_StreamEnabled(0, VARIANT_FALSE);
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 0), 2);
  ComPtr<IUnknown> u;
  demux_->ReceiveVideo(u.put());
  EXPECT_FALSE(u);

  demux_->put_StreamEnabled(1, VARIANT_FALSE);
  SendFrame(demux_.get(), Pal(), 1);
  SendFrame(demux_.get(), Pal(), 2);
  // Only the first frame's audio; the audio stream is still present, so receiving proceeds.
  ComPtr<IUnknown> audio;
  ASSERT_EQ(demux_->ReceiveAudio(40.0, audio.put()), S_OK);
  Block b = Read(audio.get());
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.pcm, Pal().framePcm(0));
  EXPECT_FALSE(TakeAll(demux_.get()).present);
}

TEST_F(Demuxer, DisabledAudioIsNotDecodedAfterTheFirstFrame) {
  dvsynth::ClipOptions silent;
  silent.audio = dvsynth::AudioKind::None;
  silent.picture = dvsynth::PictureKind::StillPattern;
  dvsynth::Clip none = dvsynth::MakeClip(silent, 1);
  EXPECT_EQ(SendFrame(demux_.get(), none, 0), 1);
  demux_->put_StreamEnabled(1, VARIANT_FALSE);
  // Not decoded, so the audio this frame carries is not discovered.
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 1), 0);
  VARIANT_BOOL present = -1;
  demux_->StreamPresent(1, &present);
  EXPECT_EQ(present, VARIANT_FALSE);
  demux_->put_StreamEnabled(1, VARIANT_TRUE);
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 2), 1);
  Block b = TakeAll(demux_.get());
  EXPECT_EQ(b.pcm, Pal().framePcm(2));
}

// ---- audio times and receiving ------------------------------------------------------------------

TEST_F(Demuxer, BlockTimesRunOnFromTheFirstTimedFrame) {
  const FrameTimes at1000{true, 1000.0, true, 40.0, false};
  const FrameTimes at5000{true, 5000.0, true, 40.0, false};
  SendFrame(demux_.get(), Pal(), 0, at1000);
  SendFrame(demux_.get(), Pal(), 1, at5000);
  Block a = TakeSamples(demux_.get(), 1920), b = TakeSamples(demux_.get(), 1920);
  ASSERT_TRUE(a.present && b.present);
  EXPECT_TRUE(a.timeValid);
  EXPECT_EQ(a.time, 1000.0);
  EXPECT_EQ(a.duration, 40.0);
  EXPECT_EQ(b.time, 1040.0);

  // ClearStream(1) and a discontinuity both take the time from the next frame again.
  demux_->ClearStream(1);
  SendFrame(demux_.get(), Pal(), 2, at5000);
  EXPECT_EQ(TakeSamples(demux_.get(), 1920).time, 5000.0);
  SendFrame(demux_.get(), Pal(), 3, {true, 9000.0, true, 40.0, true});
  Block c = TakeSamples(demux_.get(), 1920);
  EXPECT_EQ(c.time, 9000.0);
  EXPECT_NE(c.discontinuity, 0);
  SendFrame(demux_.get(), Pal(), 4, at1000);
  EXPECT_EQ(TakeSamples(demux_.get(), 1920).time, 9040.0);

  // Restart forgets the running time too.
  demux_->Restart();
  SendFrame(demux_.get(), Pal(), 5, at5000);
  EXPECT_EQ(TakeSamples(demux_.get(), 1920).time, 5000.0);
}

TEST_F(Demuxer, UntimedFramesGiveUntimedBlocksAndDurationsComeFromThePcm) {
  SendFrame(demux_.get(), Pal(), 0);
  SendFrame(demux_.get(), Pal(), 1, {false, 0, true, 0, false});
  Block a = TakeSamples(demux_.get(), 1920), b = TakeSamples(demux_.get(), 1920);
  EXPECT_FALSE(a.timeValid);
  EXPECT_FALSE(b.timeValid);
  // A frame that claims 100 ms still advances audio time by its 1920 samples.
  SendFrame(demux_.get(), Pal(), 2, {true, 200.0, true, 100.0, false});
  SendFrame(demux_.get(), Pal(), 3, {true, 300.0, true, 100.0, false});
  TakeSamples(demux_.get(), 1920);
  Block d = TakeSamples(demux_.get(), 1920);
  EXPECT_TRUE(d.timeValid);
  EXPECT_EQ(d.time, 240.0);
}

TEST_F(Demuxer, ReceiveAudioAsksForTheSamplesOfTheDuration) {
  for (size_t i = 0; i < 2; ++i) SendFrame(demux_.get(), Pal(), i);
  ComPtr<IUnknown> u;
  ASSERT_EQ(demux_->ReceiveAudio(40.0, u.put()), S_OK);
  Block b = Read(u.get());
  EXPECT_EQ(b.pcm.size(), 1920u * 2);
  EXPECT_EQ(b.pcm, Pal().framePcm(0));
  ASSERT_EQ(demux_->ReceiveAudio(0.5, u.put()), S_OK);  // 24 samples
  EXPECT_EQ(Read(u.get()).pcm.size(), 48u);
  // More than queued: the queue's own rule (nothing while short) is passed on.
  ASSERT_EQ(demux_->ReceiveAudio(1000.0, u.put()), S_OK);
  EXPECT_FALSE(u);
  EXPECT_EQ(TakeAll(demux_.get()).pcm.size(), (1920u - 24u) * 2);
}

TEST_F(Demuxer, SampleBlocksAcrossFramesCarryExactlyTheStoredPcm) {
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    SCOPED_TRACE(system == TvSystem::k625_50 ? "625/50" : "525/60");
    dvsynth::Clip clip = Counter(system, 7, 48000);
    ComPtr<IDVDemuxer> d = MakeDemuxer();
    for (size_t i = 0; i < clip.frameCount(); ++i) SendFrame(d.get(), clip, i);
    std::vector<int16_t> got;
    for (LONG n : {1000, 1, 3201, 1920, 777, 1602}) {
      ComPtr<IUnknown> u;
      ASSERT_EQ(d->ReceiveAudioSamples(n, u.put()), S_OK);
      Block b = Read(u.get());
      ASSERT_EQ(b.pcm.size(), static_cast<size_t>(n) * 2) << n;
      got.insert(got.end(), b.pcm.begin(), b.pcm.end());
    }
    Block rest = TakeAll(d.get());
    got.insert(got.end(), rest.pcm.begin(), rest.pcm.end());
    EXPECT_EQ(got, clip.pcm);
  }
}

TEST_F(Demuxer, FailedAudioDecodeGivesSilenceOfTheFramesLength) {
  std::vector<uint8_t> damaged(Pal().frame(1), Pal().frame(1) + Pal().frameSize);
  dvsynth::ZeroAauxPacks(damaged.data(), Pal().frameSize);
  SendFrame(demux_.get(), Pal(), 0, {true, 0.0, true, 40.0, false});
  Send(demux_.get(), damaged.data(), damaged.size(), {true, 40.0, true, 40.0, false});
  SendFrame(demux_.get(), Pal(), 2, {true, 80.0, true, 40.0, false});
  Block a = TakeSamples(demux_.get(), 1920), b = TakeSamples(demux_.get(), 1920), c = TakeSamples(demux_.get(), 1920);
  EXPECT_EQ(a.pcm, Pal().framePcm(0));
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.pcm, std::vector<int16_t>(3840, 0));
  EXPECT_EQ(b.time, a.time + a.duration);
  EXPECT_EQ(c.pcm, Pal().framePcm(2));
  EXPECT_EQ(c.time, b.time + b.duration);
}

// Whatever makes a frame's audio undecodable, its block is silence of the frame's nominal count,
// so the frames after it keep their samples' positions; on 525/60 the count continues the locked
// sequence of the frames before it (frame 5 starts a new five-frame cycle: 1600 samples).
TEST_F(Demuxer, UndecodableAudioIsSilenceOfTheNominalCount) {
  const struct {
    const char* name;
    void (*damage)(uint8_t* frame, int frameSize);
  } kinds[] = {
      {"zeroed AAUX packs", [](uint8_t* f, int n) { dvsynth::ZeroAauxPacks(f, n); }},
      {"reserved frequency code", [](uint8_t* f, int n) { dvsynth::SetAauxFrequencyCode(f, n, 6); }},
      {"12-bit at 48 kHz", [](uint8_t* f, int n) { dvsynth::SetTwelveBitAudio(f, n, true); }},
  };
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    const dvsynth::Clip clip = Counter(system, 8);
    const size_t hit = 5;
    for (const auto& k : kinds) {
      SCOPED_TRACE(testing::Message() << (system == TvSystem::k625_50 ? "625/50, " : "525/60, ") << k.name);
      ComPtr<IDVDemuxer> d = MakeDemuxer();
      for (size_t i = 0; i < clip.frameCount(); ++i) {
        std::vector<uint8_t> frame(clip.frame(i), clip.frame(i) + clip.frameSize);
        if (i == hit) k.damage(frame.data(), clip.frameSize);
        Send(d.get(), frame.data(), frame.size());
      }
      for (size_t i = 0; i < clip.frameCount(); ++i) {
        SCOPED_TRACE(i);
        const Block b = TakeSamples(d.get(), clip.samples[i]);
        ASSERT_TRUE(b.present);
        if (i == hit) {
          EXPECT_EQ(b.pcm, std::vector<int16_t>(clip.samples[i] * 2, 0));
        } else {
          EXPECT_EQ(b.pcm, clip.framePcm(i));
        }
      }
      EXPECT_FALSE(TakeAll(d.get()).present);
    }
  }
}

// ---- frames of another rate -------------------------------------------------------------------

dvsynth::Clip Tone(TvSystem system, int rate, int frames, std::vector<int> counts = {}) {
  dvsynth::ClipOptions options;
  options.system = system;
  options.sampleRate = rate;
  options.audio = dvsynth::AudioKind::Tone;
  options.picture = dvsynth::PictureKind::StillPattern;
  options.sampleCounts = std::move(counts);
  return dvsynth::MakeClip(options, frames);
}

std::vector<int16_t> Section(const std::vector<int16_t>& pcm, size_t firstSample, size_t samples) {
  if (firstSample * 2 > pcm.size()) return {};
  const size_t end = std::min(pcm.size(), (firstSample + samples) * 2);
  return std::vector<int16_t>(pcm.begin() + static_cast<std::ptrdiff_t>(firstSample * 2),
                              pcm.begin() + static_cast<std::ptrdiff_t>(end));
}

// How closely stereo PCM at `rate` follows the synthesiser's tone (started at its sample 0) when
// taken `lag` samples late; the best lag up to `maxLag`, edges left out.
struct ToneFit {
  int lag = -1;
  double maxError = 1e9;
};
ToneFit FitTone(const std::vector<int16_t>& pcm, int rate, int maxLag) {
  const dvsynth::ClipOptions tone;
  const long n = static_cast<long>(pcm.size() / 2);
  ToneFit best;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double worst = 0;
    for (long i = lag + 64; i < n - 64 && worst < best.maxError; ++i)
      for (int c = 0; c < 2; ++c) {
        const double want = tone.toneAmplitude * std::sin(2 * M_PI * tone.toneHz[c] * (i - lag) / rate);
        worst = std::max(worst, std::abs(pcm[2 * i + c] - want));
      }
    if (worst < best.maxError) best = {lag, worst};
  }
  return best;
}

// Feeds the clips' frames one after the other into a new demuxer; all the audio it gives.
std::vector<int16_t> Demux(std::initializer_list<const dvsynth::Clip*> clips) {
  ComPtr<IDVDemuxer> d = MakeDemuxer();
  for (const dvsynth::Clip* clip : clips)
    for (size_t i = 0; i < clip->frameCount(); ++i) SendFrame(d.get(), *clip, i);
  return TakeAll(d.get()).pcm;
}

// A recording of another rate between two of the stream's keeps its sound: converted to the
// stream's rate, each frame the stream's nominal count, the tone as the synthesiser made it within
// three steps of 16 bits (1.6 measured) and at most 64 samples late (the converter's delay and the
// run's margin: 40 from 32 kHz to 48 kHz); the recordings around it come out as stored, in their
// places.
TEST_F(Demuxer, ARecordingOfAnotherRateIsConvertedInItsPlace) {
  const struct {
    TvSystem system;
    int streamRate, otherRate;
  } cases[] = {
      {TvSystem::k625_50, 48000, 32000},
      {TvSystem::k625_50, 48000, 44100},
      {TvSystem::k625_50, 32000, 48000},
      {TvSystem::k525_60, 48000, 32000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.system == TvSystem::k625_50 ? "625/50, " : "525/60, ") << c.otherRate
                                    << " Hz in a " << c.streamRate << " Hz stream");
    const bool is625 = c.system == TvSystem::k625_50;
    const dvsynth::Clip a = Tone(c.system, c.streamRate, 8), b = Tone(c.system, c.otherRate, 50),
                        z = Tone(c.system, c.streamRate, 8);
    const std::vector<int16_t> got = Demux({&a, &b, &z});
    const size_t aSamples = a.pcm.size() / 2;
    const size_t bSamples = static_cast<size_t>(kotessel::dvformat::NominalSampleTotal(is625, c.streamRate, 58) -
                                                static_cast<int64_t>(aSamples));
    ASSERT_EQ(got.size(), a.pcm.size() + 2 * bSamples + z.pcm.size());
    EXPECT_EQ(Section(got, 0, aSamples), a.pcm);
    EXPECT_EQ(Section(got, aSamples + bSamples, z.pcm.size() / 2), z.pcm);
    const ToneFit fit = FitTone(Section(got, aSamples, bSamples), c.streamRate, 64);
    RecordProperty("lag", fit.lag);
    EXPECT_LE(fit.maxError, 3.0) << "lag " << fit.lag;
  }
}

// A source whose audio clock runs fast or slow (a sample more or less every other frame) is
// followed by stretching the conversion, never by dropping or repeating samples: the tone stays
// smooth, no step larger than the tone's own, and the stream's timeline stays exact.
TEST_F(Demuxer, AnAudioClockOffTheVideoClockIsFollowedSmoothly) {
  for (int odd : {1281, 1279}) {
    SCOPED_TRACE(odd);
    const dvsynth::Clip a = Tone(TvSystem::k625_50, 48000, 4), b = Tone(TvSystem::k625_50, 32000, 200, {odd, 1280}),
                        z = Tone(TvSystem::k625_50, 48000, 4);
    const std::vector<int16_t> got = Demux({&a, &b, &z});
    const size_t aSamples = a.pcm.size() / 2, bSamples = 200 * 1920;
    ASSERT_EQ(got.size(), a.pcm.size() + 2 * bSamples + z.pcm.size());
    EXPECT_EQ(Section(got, aSamples + bSamples, z.pcm.size() / 2), z.pcm);
    const std::vector<int16_t> run = Section(got, aSamples, bSamples);
    const dvsynth::ClipOptions tone;
    double steepest[2] = {0, 0};
    for (size_t i = 2 * 200; i + 2 < run.size(); ++i)
      steepest[i % 2] = std::max(steepest[i % 2], std::abs(static_cast<double>(run[i + 2]) - run[i]));
    for (int ch = 0; ch < 2; ++ch) {
      const double own = tone.toneAmplitude * 2 * M_PI * tone.toneHz[ch] / 48000;
      EXPECT_GT(steepest[ch], 0.9 * own) << ch;
      EXPECT_LT(steepest[ch], 1.05 * own) << ch;
    }
  }
}

// 12-bit audio of two stereo pairs (at 32 kHz) inside a 48 kHz stream: its first pair, converted,
// as ffmpeg decodes that pair and converts it to 48 kHz (the same samples, measured, but late by
// the run's lag).
TEST_F(Demuxer, TwelveBitFramesAreConvertedFromTheirFirstPair) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const dvsynth::Clip a = Tone(TvSystem::k625_50, 48000, 4), z = Tone(TvSystem::k625_50, 48000, 4);
  dvsynth::Clip b = Tone(TvSystem::k625_50, 32000, 25);
  for (size_t i = 0; i < b.frameCount(); ++i) dvsynth::SetTwelveBitAudio(b.frame(i), b.frameSize, true);
  kotest::TempDir dir;
  ASSERT_TRUE(dvsynth::WriteClip(b, dir.file("twelve.dv")));
  const auto ref = kotest::RunFfmpeg(
      {"-i", dir.file("twelve.dv"), "-map", "0:a:0", "-ar", "48000", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  std::vector<int16_t> want(ref.out.size() / 2);
  std::memcpy(want.data(), ref.out.data(), want.size() * 2);

  const std::vector<int16_t> got = Demux({&a, &b, &z});
  const size_t aSamples = a.pcm.size() / 2, bSamples = 25 * 1920;
  ASSERT_EQ(got.size(), a.pcm.size() + 2 * bSamples + z.pcm.size());
  const std::vector<int16_t> run = Section(got, aSamples, bSamples);
  EXPECT_NE(run, std::vector<int16_t>(run.size(), 0));
  int bestLag = -1;
  int bestError = 1 << 30;
  for (int lag = 0; lag <= 96; ++lag) {
    int worst = 0;
    for (size_t i = lag + 64; i + 64 < bSamples && i - lag < want.size() / 2; ++i)
      for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, std::abs(run[2 * i + ch] - want[2 * (i - lag) + ch]));
    if (worst < bestError) {
      bestError = worst;
      bestLag = lag;
    }
  }
  EXPECT_LE(bestError, 1) << "lag " << bestLag;
}

// A frame of exactly one system's size whose DSF bit names the other is read as its size says,
// first frame or later, even without the VAUX packs libdv could otherwise go by.
TEST_F(Demuxer, ADamagedDsfBitGivesWayToTheFrameSize) {
  for (TvSystem system : {TvSystem::k625_50, TvSystem::k525_60}) {
    SCOPED_TRACE(system == TvSystem::k625_50 ? "625/50" : "525/60");
    dvsynth::Clip clip = Counter(system, 4);
    for (size_t i : {0, 2}) {
      dvsynth::RemoveVauxPacks(clip.frame(i), clip.frameSize, kotessel::dvformat::kPackNone);
      clip.frame(i)[3] ^= 0x80;
    }
    ComPtr<IDVDemuxer> d = MakeDemuxer();
    for (size_t i = 0; i < clip.frameCount(); ++i) SendFrame(d.get(), clip, i);
    ComPtr<IUnknown> setting;
    d->StreamSettingByID(0, setting.put());
    auto video = setting.try_query<IKoVideoFormat>();
    ASSERT_TRUE(video);
    LONG height = 0;
    video->GetHeight(&height);
    EXPECT_EQ(height, system == TvSystem::k625_50 ? 576 : 480);
    EXPECT_EQ(TakeAll(d.get()).pcm, clip.pcm);
  }
}

TEST_F(Demuxer, DamagedSampleCountsNeverOverrunTheBlock) {
  for (int field : {0x3F, 0x20}) {
    std::vector<uint8_t> damaged(Pal().frame(1), Pal().frame(1) + Pal().frameSize);
    dvsynth::SetAauxSampleField(damaged.data(), Pal().frameSize, field);
    ComPtr<IDVDemuxer> d = MakeDemuxer();
    SendFrame(d.get(), Pal(), 0);
    Send(d.get(), damaged.data(), damaged.size());
    Block b = TakeAll(d.get());
    ASSERT_TRUE(b.present);
    EXPECT_LE(b.pcm.size() * 2, 7680u + 7776u) << field;
    EXPECT_EQ(b.pcm.size() % 2, 0u);
  }
}

TEST_F(Demuxer, CallsFromTwoThreadsAreSerialised) {
  const dvsynth::Clip clip = Counter(TvSystem::k625_50, 40);
  IDVDemuxer* d = demux_.get();  // no references taken across threads: counts are plain
  std::vector<int16_t> got;
  std::thread receiver([&] {
    // The spin bound only keeps a broken demuxer from hanging the suite.
    for (long spins = 0; got.size() < clip.pcm.size() && spins < 10000000; ++spins) {
      ComPtr<IUnknown> u;
      if (FAILED(d->ReceiveAudioSamples(1000, u.put()))) break;
      Block b = Read(u.get());
      got.insert(got.end(), b.pcm.begin(), b.pcm.end());
      if (!b.present) std::this_thread::yield();
      if (got.size() + 2000 > clip.pcm.size()) {
        Block rest = TakeAll(d);
        got.insert(got.end(), rest.pcm.begin(), rest.pcm.end());
      }
    }
  });
  for (size_t i = 0; i < clip.frameCount(); ++i) {
    SendFrame(d, clip, i);
    VARIANT_BOOL present = 0;
    d->StreamPresent(1, &present);
  }
  receiver.join();
  EXPECT_EQ(got, clip.pcm);
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(Demuxer, FirstFrameWithoutPictureSizeIsAnUnsupportedVideoFormat) {
  // Cut short before its header could be read, the frame gives the decoder no picture size.
  const std::vector<uint8_t> blank = dvsynth::CutShort(Pal().frame(0), 60000);
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered" : "unregistered");
    if (registered) {
      kotest::WriteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
    } else {
      kotest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
    }
    HRESULT hr = S_OK;
    LONG found = Send(demux_.get(), blank.data(), blank.size(), {}, &hr);
    EXPECT_EQ(hr, kVideoFormatError);
    EXPECT_EQ(found, 0);
    ErrorText e = TakeErrorInfo();
    EXPECT_EQ(e.description, u"Video format unsupported.");
    EXPECT_EQ(e.source, registered ? u"KoTessel.DVDemuxer.1" : u"");
    EXPECT_TRUE(e.iid == IID_IDVDemuxer);
    LONG count = -1;
    demux_->get_StreamsCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(TakeAll(demux_.get()).present);
  }
  kotest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
  // A good frame after a bad one is still discovered.
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 0), 2);
}

// 50 Mb/s and HD frames are refused at discovery, whether handed over whole or as the first
// DV25-sized part a file reader takes; the DV25 profiles of the same writer are discovered.
TEST_F(Demuxer, OtherDvFamiliesAreAnUnsupportedVideoFormat) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  using kotest::FfmpegDv;
  kotest::TempDir dir;
  for (FfmpegDv kind : {FfmpegDv::Dv50Pal, FfmpegDv::Dv50Ntsc, FfmpegDv::Hd1080i50, FfmpegDv::Hd1080i60,
                        FfmpegDv::Hd720p60, FfmpegDv::Pal, FfmpegDv::Ntsc, FfmpegDv::Pal411}) {
    SCOPED_TRACE(kotest::FfmpegDvName(kind));
    const std::string path = dir.file("clip.dv");
    ASSERT_EQ(kotest::MakeFfmpegDv(kind, 1, path), "");
    const std::vector<uint8_t> file = kotest::ReadFileBytes(path);
    ASSERT_GE(file.size(), 120000u);
    const bool dv25 = kind == FfmpegDv::Pal || kind == FfmpegDv::Ntsc || kind == FfmpegDv::Pal411;
    const size_t slice = (file[3] & 0x80) ? 144000 : 120000;
    for (size_t size : {file.size(), slice}) {
      ComPtr<IDVDemuxer> d = MakeDemuxer();
      HRESULT hr = E_FAIL;
      const LONG found = Send(d.get(), file.data(), size, {}, &hr);
      EXPECT_EQ(hr, dv25 ? S_OK : kVideoFormatError) << size;
      EXPECT_EQ(found, dv25 ? 2 : 0);
      if (!dv25) {
        EXPECT_EQ(TakeErrorInfo().description, u"Video format unsupported.");
      }
      LONG count = -1;
      d->get_StreamsCount(&count);
      EXPECT_EQ(count, dv25 ? 2 : 0);
    }
  }
}

TEST_F(Demuxer, SendDataRefusesObjectsThatAreNotMediaData) {
  LONG found = -1;
  EXPECT_EQ(demux_->SendData(nullptr, &found), S_OK);
  EXPECT_EQ(found, 0);
  ComPtr<IKoAudioFormat> format;
  CoCreateInstance(CLSID_KoAudioFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoAudioFormat, format.put_void());
  ASSERT_TRUE(format);
  kotest::WriteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
  found = -1;
  EXPECT_EQ(demux_->SendData(format.get(), &found), kInvalidArgument);
  EXPECT_EQ(found, 0);
  ErrorText e = TakeErrorInfo();
  EXPECT_EQ(e.description, u"Invalid argument.");
  EXPECT_EQ(e.source, u"KoTessel.DVDemuxer.1");
  EXPECT_TRUE(e.iid == IID_IDVDemuxer);
  kotest::DeleteProgId(CLSID_CDVDemuxer, u"KoTessel.DVDemuxer.1");
}

TEST_F(Demuxer, AudioBlockThatCannotBeMadeQueuesNothingOfTheFrame) {
  HRESULT hr = S_OK;
  LONG found = -1;
  {
    Unregistered gone(CLSID_KoAudioData);
    found = Send(demux_.get(), Pal().frame(0), Pal().frameSize, {true, 500.0, true, 40.0, false}, &hr);
  }
  EXPECT_EQ(hr, kMemoryError);
  EXPECT_EQ(found, 2);  // the count reached before the failure
  EXPECT_EQ(TakeErrorInfo().description, u"Memory error.");
  ComPtr<IUnknown> u;
  demux_->ReceiveVideo(u.put());
  EXPECT_FALSE(u);
  EXPECT_FALSE(TakeAll(demux_.get()).present);
  // The running time was not disturbed: the next block takes the next frame's time.
  SendFrame(demux_.get(), Pal(), 1, {true, 700.0, true, 40.0, false});
  EXPECT_EQ(TakeAll(demux_.get()).time, 700.0);
}

// ---- IDispatch ----------------------------------------------------------------------------------

TEST_F(Demuxer, DispatchNamesAreTheThreeReceiveMethods) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"receiveaudiosamples"), const_cast<LPOLESTR>(u"RECEIVEVIDEO"),
                      const_cast<LPOLESTR>(u"ReceiveAudio")};
  DISPID ids[3] = {};
  EXPECT_EQ(demux_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1003);
  EXPECT_EQ(ids[1], 1001);
  EXPECT_EQ(ids[2], 1002);

  LPOLESTR mixed[] = {const_cast<LPOLESTR>(u"ReceiveVideo"), const_cast<LPOLESTR>(u"Restart"),
                      const_cast<LPOLESTR>(u"ReceiveAudio")};
  EXPECT_EQ(demux_->GetIDsOfNames(IID_NULL, mixed, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1001);  // filled before the unknown name stays filled
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(Demuxer, InvokeReachesReceiveAudioWithConvertedArguments) {
  for (size_t i = 0; i < 3; ++i) SendFrame(demux_.get(), Pal(), i);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 40;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(demux_->Invoke(1002, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_UNKNOWN);
  EXPECT_EQ(Read(result.punkVal).pcm, Pal().framePcm(0));  // 40 ms: 1920 samples
  VariantClear(&result);

  arg.vt = VT_R8;
  arg.dblVal = 10.0;
  EXPECT_EQ(demux_->Invoke(1003, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_UNKNOWN);
  EXPECT_EQ(Read(result.punkVal).pcm.size(), 20u);  // 10 samples
  VariantClear(&result);

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(demux_->Invoke(1001, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_UNKNOWN);
  EXPECT_TRUE(result.punkVal);
  VariantClear(&result);
}

TEST_F(Demuxer, InvokeRefusesBadCallsBeforeCallingAnything) {
  SendFrame(demux_.get(), Pal(), 0);
  VARIANT args[3];
  for (VARIANT& v : args) {
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 1;
  }
  VARIANT unk;
  VariantInit(&unk);
  unk.vt = VT_UNKNOWN;
  unk.punkVal = nullptr;
  DISPID named = 7, put = DISPID_PROPERTYPUT;
  struct Case {
    const char* what;
    DISPID id;
    DISPPARAMS params;
    HRESULT hr;
  } cases[] = {
      {"three arguments", 1002, {args, nullptr, 3, 0}, DISP_E_BADPARAMCOUNT},
      {"argument to ReceiveVideo", 1001, {args, nullptr, 1, 0}, DISP_E_BADPARAMCOUNT},
      {"two arguments to ReceiveAudio", 1002, {args, nullptr, 2, 0}, DISP_E_BADPARAMCOUNT},
      {"no argument to ReceiveAudioSamples", 1003, {nullptr, nullptr, 0, 0}, DISP_E_BADPARAMCOUNT},
      {"named argument", 1002, {args, &named, 1, 1}, DISP_E_NONAMEDARGS},
      {"two named arguments", 1002, {args, &put, 2, 2}, DISP_E_NONAMEDARGS},
      {"interface argument", 1002, {&unk, nullptr, 1, 0}, DISP_E_TYPEMISMATCH},
      {"template member", 0x0007A12A, {nullptr, nullptr, 0, 0}, DISP_E_MEMBERNOTFOUND},
      {"unknown id", 5, {nullptr, nullptr, 0, 0}, DISP_E_MEMBERNOTFOUND},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_I4;
    UINT argErr = 99;
    EXPECT_EQ(demux_->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &c.params, &result, nullptr, &argErr), c.hr);
    if (c.hr == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argErr, 0u);
    }
    EXPECT_NE(result.vt, VT_UNKNOWN);
  }
  EXPECT_EQ(demux_->Invoke(1001, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_BADVARTYPE);
  // The property-put id alone is accepted as a named argument.
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS putParams{args, &put, 1, 1};
  EXPECT_EQ(demux_->Invoke(1003, IID_NULL, 0, DISPATCH_METHOD, &putParams, &result, nullptr, nullptr), S_OK);
  VariantClear(&result);
  // Nothing was taken by the refused calls but that one sample.
  EXPECT_EQ(TakeAll(demux_.get()).pcm.size(), (1920u - 1u) * 2);
}

// ---- connection points --------------------------------------------------------------------------

TEST_F(Demuxer, ConnectionPointsKeepSinksAndNeverCallThem) {
  auto cpc = demux_.try_query<IConnectionPointContainer>();
  ASSERT_TRUE(cpc);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(cpc->EnumConnectionPoints(points.put()), S_OK);
  IID order[2] = {};
  for (IID& iid : order) {
    ComPtr<IConnectionPoint> cp;
    ULONG fetched = 0;
    ASSERT_EQ(points->Next(1, cp.put(), &fetched), S_OK);
    cp->GetConnectionInterface(&iid);
  }
  EXPECT_TRUE(order[0] == IID_IPropertyNotifySink);
  EXPECT_TRUE(order[1] == DIID__IDVDemuxerEvents);
  ComPtr<IConnectionPoint> other;
  EXPECT_EQ(cpc->FindConnectionPoint(DIID__ITesselEvents, other.put()), CONNECT_E_NOCONNECTION);

  kotest::FakeSink events({DIID__IDVDemuxerEvents}), events2({DIID__IDVDemuxerEvents}),
      notify({IID_IPropertyNotifySink}), dispatchOnly;
  ComPtr<IConnectionPoint> cpEvents, cpNotify;
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IDVDemuxerEvents, cpEvents.put()), S_OK);
  ASSERT_EQ(cpc->FindConnectionPoint(IID_IPropertyNotifySink, cpNotify.put()), S_OK);
  DWORD c1 = 0, c2 = 0, c3 = 0, c4 = 7;
  EXPECT_EQ(cpEvents->Advise(static_cast<IDispatch*>(&events), &c1), S_OK);
  EXPECT_EQ(cpEvents->Advise(static_cast<IDispatch*>(&events2), &c2), S_OK);
  EXPECT_EQ(cpNotify->Advise(static_cast<IPropertyNotifySink*>(&notify), &c3), S_OK);
  EXPECT_EQ(cpEvents->Advise(static_cast<IDispatch*>(&dispatchOnly), &c4), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(c4, 0u);
  EXPECT_NE(c1, 0u);
  EXPECT_NE(c1, c2);

  for (size_t i = 0; i < 3; ++i) SendFrame(demux_.get(), Pal(), i);
  TakeSamples(demux_.get(), 1000);
  demux_->Restart();
  EXPECT_EQ(events.calls + events2.calls + notify.calls + dispatchOnly.calls, 0);

  EXPECT_EQ(cpEvents->Unadvise(c1), S_OK);
  EXPECT_EQ(cpEvents->Unadvise(c1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(events.refs, 1u);
  cpEvents = nullptr;
  cpNotify = nullptr;
  points = nullptr;
  cpc = nullptr;
  demux_ = nullptr;
  // The object's end releases the sinks still connected.
  EXPECT_EQ(events2.refs, 1u);
  EXPECT_EQ(notify.refs, 1u);
}

// ---- the demuxer inside the server file -----------------------------------------------------------
std::string ServerPath() { return std::string(KOTESSEL_BIN_DIR) + "/KoTessel.so"; }

class DemuxerInServer : public Demuxer {
 protected:
  static void SetUpTestSuite() {
    Demuxer::SetUpTestSuite();
    ASSERT_EQ(kotest::ProcessRegistry().Register("KoTessel.so"), S_OK);
  }
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDemuxer, demux_.put_void()),
              S_OK);
  }
};

TEST_F(DemuxerInServer, TypeAndClassInformationComeFromTheServer) {
  UINT count = 0;
  EXPECT_EQ(demux_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(demux_->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IDVDemuxer);
  info->ReleaseTypeAttr(attr);
  EXPECT_EQ(demux_->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
  EXPECT_FALSE(info);

  auto pci = demux_.try_query<IProvideClassInfo>();
  ASSERT_TRUE(pci);
  ComPtr<ITypeInfo> cls;
  ASSERT_EQ(pci->GetClassInfo(cls.put()), S_OK);
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == CLSID_CDVDemuxer);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  cls->ReleaseTypeAttr(attr);
}

TEST_F(DemuxerInServer, ErrorsNameTheRegisteredProgId) {
  ComPtr<IKoAudioFormat> format;
  CoCreateInstance(CLSID_KoAudioFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IKoAudioFormat, format.put_void());
  EXPECT_EQ(demux_->SendData(format.get(), nullptr), kInvalidArgument);
  ErrorText e = TakeErrorInfo();
  EXPECT_EQ(e.description, u"Invalid argument.");
  EXPECT_EQ(e.source, u"KoTessel.DVDemuxer.1");
  EXPECT_EQ(SendFrame(demux_.get(), Pal(), 0), 2);
}

TEST(ServerFile, TypeInformationNeedsAPathThatFits) {
  HMODULE normal = LoadLibraryW(kotest::wide(ServerPath()).c_str());
  ASSERT_TRUE(normal);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(kotessel::shell::LoadModuleTypeInfo(normal, IID_IDVDemuxer, info.put()), S_OK);
  EXPECT_TRUE(info);

  // The same file under a path longer than MAX_PATH characters.
  std::string dir = demuxtest::TempDir();
  while (dir.size() < 300) {
    dir += "/deeper_folder_name";
    std::filesystem::create_directory(dir);
  }
  const std::string copy = dir + "/KoTessel.so";
  std::filesystem::copy_file(ServerPath(), copy);
  HMODULE deep = LoadLibraryW(kotest::wide(copy).c_str());
  ASSERT_TRUE(deep);
  EXPECT_EQ(kotessel::shell::LoadModuleTypeInfo(deep, IID_IDVDemuxer, info.put()), E_FAIL);
  UINT count = 7;
  EXPECT_EQ(kotessel::shell::ModuleTypeInfoCount(deep, IID_IDVDemuxer, &count), S_OK);
  EXPECT_EQ(count, 0u);
  FreeLibrary(deep);
  FreeLibrary(normal);
}

}  // namespace

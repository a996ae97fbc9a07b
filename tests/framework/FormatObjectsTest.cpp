#include <cstring>
#include <vector>

#include "FrameworkTest.h"

using namespace kofw_test;
using kocom::ComPtr;

namespace {

// One operation pair of a video format, with the value the server passes.
struct VideoField {
  const char* name;
  HRESULT (*set)(IKoVideoFormat*, int variant);
  double (*get)(IKoVideoFormat*);
  double v0, v1;
  double value(int variant) const { return variant ? v1 : v0; }
};

#define VIDEO_FIELD(Name, Type, v0, v1)                                                      \
  VideoField {                                                                               \
#Name, [](IKoVideoFormat* f, int k) { return f->Set##Name(k ? Type(v1) : Type(v0)); },     \
        [](IKoVideoFormat* f) {                                                                \
          Type v{};                                                                            \
          f->Get##Name(&v);                                                                    \
          return double(v);                                                                    \
        },                                                                                     \
        double(Type(v0)), double(Type(v1)) \
  }

const VideoField kVideoFields[] = {
    VIDEO_FIELD(FourCC, ULONG, 0x64737664, 0x32595559),
    VIDEO_FIELD(BitRate, LONG, 28800000, 28771228),
    VIDEO_FIELD(FrameRate, DOUBLE, 29.97002997002997, 25.0),
    VIDEO_FIELD(Width, LONG, 720, 352),
    VIDEO_FIELD(Height, LONG, 480, 576),
    VIDEO_FIELD(Param24, LONG, 2, 1),
    VIDEO_FIELD(AspectX, LONG, 16, 4),
    VIDEO_FIELD(AspectY, LONG, 9, 3),
    VIDEO_FIELD(Param31, LONG, 260, 7),
    VIDEO_FIELD(BitsPerPixel, LONG, 16, 24),
};
#undef VIDEO_FIELD

void SetAll(IKoVideoFormat* f, int variant) {
  for (const VideoField& field : kVideoFields) ASSERT_EQ(field.set(f, variant), S_OK) << field.name;
}

void ExpectAll(IKoVideoFormat* f, int variant, const char* where) {
  for (const VideoField& field : kVideoFields) {
    SCOPED_TRACE(testing::Message() << where << ": " << field.name);
    EXPECT_EQ(field.get(f), field.value(variant));
  }
}

struct VideoClass {
  const char* name;
  CLSID clsid;
  IID iid;
};
// By name: gtest would print the bytes, and so a different test name on every build.
void PrintTo(const VideoClass& c, std::ostream* os) { *os << c.name; }
const VideoClass kVideoClasses[] = {
    {"KoVideoFormat", CLSID_KoVideoFormat, IID_IKoVideoFormat},
    {"KoStreamVideoFormat", CLSID_KoStreamVideoFormat, IID_IKoStreamVideoFormat},
};

class VideoFormat : public FrameworkTestP<VideoClass> {
 protected:
  ComPtr<IKoVideoFormat> Make() {
    ComPtr<IKoVideoFormat> f;
    ComPtr<IUnknown> unk = Create<IUnknown>(GetParam().clsid);
    if (unk) unk->QueryInterface(GetParam().iid, f.put_void());  // the server asks for this id
    return f;
  }
};

}  // namespace

TEST_P(VideoFormat, FreshObjectDescribesNothing) {
  ComPtr<IKoVideoFormat> f = Make();
  ASSERT_TRUE(f);
  LONG type = 0, bytes = -1;
  EXPECT_EQ(f->GetMediaType(&type), S_OK);
  EXPECT_EQ(type, 200);
  for (const VideoField& field : kVideoFields) EXPECT_EQ(field.get(f.get()), 0.0) << field.name;
  EXPECT_EQ(f->GetImageSize(&bytes), S_OK);
  EXPECT_EQ(bytes, 0);
}

TEST_P(VideoFormat, EveryValueSetIsReturnedAndSurvivesClone) {
  ComPtr<IKoVideoFormat> f = Make();
  ASSERT_TRUE(f);
  SetAll(f.get(), 0);
  ExpectAll(f.get(), 0, "original");

  ComPtr<IUnknown> copyUnk;
  ASSERT_EQ(f->Clone(copyUnk.put()), S_OK);
  ASSERT_TRUE(copyUnk);
  EXPECT_NE(copyUnk.get(), f.try_query<IUnknown>().get());
  EXPECT_TRUE(Answers(copyUnk.get(), GetParam().iid)) << "clone is of another class";
  ComPtr<IKoVideoFormat> copy = copyUnk.try_query<IKoVideoFormat>();
  ASSERT_TRUE(copy);
  ExpectAll(copy.get(), 0, "clone");

  // Independent both ways.
  SetAll(f.get(), 1);
  ExpectAll(copy.get(), 0, "clone after the original changed");
  SetAll(copy.get(), 1);
  SetAll(f.get(), 0);
  ExpectAll(copy.get(), 1, "clone changed");
  ExpectAll(f.get(), 0, "original after the clone changed");
}

TEST_P(VideoFormat, CopyFromAndIsEqualCompareEveryValue) {
  ComPtr<IKoVideoFormat> a = Make(), b = Create<IKoVideoFormat>(CLSID_KoVideoFormat);
  SetAll(a.get(), 0);
  VARIANT_BOOL eq = VARIANT_TRUE;
  EXPECT_EQ(a->IsEqual(b.get(), &eq), S_OK);
  EXPECT_EQ(eq, VARIANT_FALSE);
  ASSERT_EQ(b->CopyFrom(a.get()), S_OK);
  ExpectAll(b.get(), 0, "copied");
  EXPECT_EQ(a->IsEqual(b.get(), &eq), S_OK);
  EXPECT_EQ(eq, VARIANT_TRUE);
  for (const VideoField& field : kVideoFields) {
    SCOPED_TRACE(field.name);
    field.set(b.get(), 1);
    a->IsEqual(b.get(), &eq);
    EXPECT_EQ(eq, VARIANT_FALSE);
    field.set(b.get(), 0);
  }
  ComPtr<IKoAudioFormat> audio = Create<IKoAudioFormat>(CLSID_KoAudioFormat);
  EXPECT_EQ(b->CopyFrom(audio.get()), E_INVALIDARG);
  EXPECT_EQ(b->CopyFrom(nullptr), E_POINTER);
  ExpectAll(b.get(), 0, "after refused copies");
}

TEST_P(VideoFormat, ImageSizeFollowsTheDescription) {
  ComPtr<IKoVideoFormat> f = Make();
  f->SetWidth(720);
  f->SetHeight(576);
  f->SetBitsPerPixel(16);
  LONG bytes = 0;
  f->GetImageSize(&bytes);
  EXPECT_EQ(bytes, 720 * 576 * 2);
  f->SetBitsPerPixel(24);
  f->GetImageSize(&bytes);
  EXPECT_EQ(bytes, 720 * 576 * 3);
}

TEST_P(VideoFormat, NullOutPointersAreRefused) {
  ComPtr<IKoVideoFormat> f = Make();
  EXPECT_EQ(f->GetMediaType(nullptr), E_POINTER);
  EXPECT_EQ(f->Clone(nullptr), E_POINTER);
  EXPECT_EQ(f->GetFourCC(nullptr), E_POINTER);
  EXPECT_EQ(f->GetFrameRate(nullptr), E_POINTER);
  EXPECT_EQ(f->IsEqual(f.get(), nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Classes, VideoFormat, testing::ValuesIn(kVideoClasses),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamVideoFormat : public FrameworkTest {};

TEST_F(StreamVideoFormat, BothInterfacesReachTheSameDescription) {
  ComPtr<IKoStreamVideoFormat> s = Create<IKoStreamVideoFormat>(CLSID_KoStreamVideoFormat);
  ASSERT_TRUE(s);
  ComPtr<IKoVideoFormat> v = s.try_query<IKoVideoFormat>();
  ASSERT_TRUE(v);
  s->SetFrameRate(25.0);
  double r = 0;
  v->GetFrameRate(&r);
  EXPECT_EQ(r, 25.0);
  // The plain class is not a stream format.
  ComPtr<IKoVideoFormat> plain = Create<IKoVideoFormat>(CLSID_KoVideoFormat);
  EXPECT_FALSE(Answers(plain.get(), IID_IKoStreamVideoFormat));
}

namespace {

struct AudioField {
  const char* name;
  HRESULT (IKoAudioFormat::*set)(LONG);
  HRESULT (IKoAudioFormat::*get)(LONG*);
  LONG v0, v1;
};
const AudioField kAudioFields[] = {
    {"FormatTag", &IKoAudioFormat::SetFormatTag, &IKoAudioFormat::GetFormatTag, 1, 3},
    {"SampleRate", &IKoAudioFormat::SetSampleRate, &IKoAudioFormat::GetSampleRate, 48000, 32000},
    {"AudioBitRate", &IKoAudioFormat::SetAudioBitRate, &IKoAudioFormat::GetAudioBitRate, 1536000, 1024000},
    {"Channels", &IKoAudioFormat::SetChannels, &IKoAudioFormat::GetChannels, 2, 1},
    {"BitsPerSample", &IKoAudioFormat::SetBitsPerSample, &IKoAudioFormat::GetBitsPerSample, 16, 12},
    {"BlockAlign", &IKoAudioFormat::SetBlockAlign, &IKoAudioFormat::GetBlockAlign, 4, 2},
    {"Param27", &IKoAudioFormat::SetParam27, &IKoAudioFormat::GetParam27, 0, 22},
};

void SetAllAudio(IKoAudioFormat* f, bool second) {
  for (const AudioField& a : kAudioFields) ASSERT_EQ((f->*a.set)(second ? a.v1 : a.v0), S_OK) << a.name;
}
void ExpectAllAudio(IKoAudioFormat* f, bool second, const char* where) {
  for (const AudioField& a : kAudioFields) {
    LONG v = -12345;
    EXPECT_EQ((f->*a.get)(&v), S_OK);
    EXPECT_EQ(v, second ? a.v1 : a.v0) << where << ": " << a.name;
  }
}

class AudioFormat : public FrameworkTest {};

}  // namespace

TEST_F(AudioFormat, FreshObjectDescribesNothing) {
  ComPtr<IKoAudioFormat> f = Create<IKoAudioFormat>(CLSID_KoAudioFormat);
  ASSERT_TRUE(f);
  LONG type = 0;
  f->GetMediaType(&type);
  EXPECT_EQ(type, 100);
  for (const AudioField& a : kAudioFields) {
    LONG v = -1;
    (f.get()->*a.get)(&v);
    EXPECT_EQ(v, 0) << a.name;
  }
}

TEST_F(AudioFormat, EveryValueSetIsReturnedAndSurvivesClone) {
  ComPtr<IKoAudioFormat> f = Create<IKoAudioFormat>(CLSID_KoAudioFormat);
  SetAllAudio(f.get(), false);
  ExpectAllAudio(f.get(), false, "original");
  ComPtr<IUnknown> unk;
  ASSERT_EQ(f->Clone(unk.put()), S_OK);
  ComPtr<IKoAudioFormat> copy = unk.try_query<IKoAudioFormat>();
  ASSERT_TRUE(copy);
  ExpectAllAudio(copy.get(), false, "clone");
  SetAllAudio(f.get(), true);
  ExpectAllAudio(copy.get(), false, "clone after the original changed");
  VARIANT_BOOL eq = VARIANT_TRUE;
  f->IsEqual(copy.get(), &eq);
  EXPECT_EQ(eq, VARIANT_FALSE);
  ASSERT_EQ(copy->CopyFrom(f.get()), S_OK);
  ExpectAllAudio(copy.get(), true, "copied");
  f->IsEqual(copy.get(), &eq);
  EXPECT_EQ(eq, VARIANT_TRUE);
}

TEST_F(AudioFormat, WaveHeaderOfTheDemuxersDescription) {
  ComPtr<IKoAudioFormat> f = Create<IKoAudioFormat>(CLSID_KoAudioFormat);
  // The order the demuxer describes a 48 kHz stereo stream in.
  f->SetFormatTag(1);
  f->SetSampleRate(48000);
  f->SetChannels(2);
  f->SetParam27(0);
  f->SetBitsPerSample(16);
  f->SetBlockAlign(4);
  f->SetAudioBitRate(192000 * 8);
  LONG avg = 0;
  f->GetAvgBytesPerSec(&avg);
  EXPECT_EQ(avg, 192000);
  uint8_t h[18];
  ASSERT_EQ(f->GetWaveFormat(h), S_OK);
  const uint8_t want[18] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 0, 0};
  EXPECT_EQ(0, memcmp(h, want, 18));

  ComPtr<IKoAudioFormat> g = Create<IKoAudioFormat>(CLSID_KoAudioFormat);
  const uint8_t mono32[18] = {1, 0, 1, 0, 0x00, 0x7D, 0, 0, 0x00, 0xFA, 0, 0, 2, 0, 16, 0, 0, 0};
  ASSERT_EQ(g->SetWaveFormat(mono32), S_OK);
  LONG rate = 0, ch = 0, align = 0;
  g->GetSampleRate(&rate);
  g->GetChannels(&ch);
  g->GetBlockAlign(&align);
  EXPECT_EQ(rate, 32000);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(align, 2);
  g->GetWaveFormat(h);
  EXPECT_EQ(0, memcmp(h, mono32, 18));
  EXPECT_EQ(g->GetWaveFormat(nullptr), E_POINTER);
  EXPECT_EQ(g->SetWaveFormat(nullptr), E_POINTER);
}

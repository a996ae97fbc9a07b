#include <cstring>
#include <vector>

#include "FrameworkTest.h"

using namespace kofw_test;
using kocom::ComPtr;

namespace {

struct SampleClass {
  const char* name;
  CLSID clsid;
  LONG defaultType;
};
// By name: gtest would print the bytes, and so a different test name on every build.
void PrintTo(const SampleClass& c, std::ostream* os) { *os << c.name; }
const SampleClass kSampleClasses[] = {
    {"KoMediaData", CLSID_KoMediaData, 202},
    {"KoAudioData", CLSID_KoAudioData, 101},
};

class MediaSample : public FrameworkTestP<SampleClass> {
 protected:
  ComPtr<IKoMediaSample> Make() { return Create<IKoMediaSample>(GetParam().clsid); }
};

struct Attributes {
  LONG type;
  SHORT disc, timeValid, durationValid;
  double time, duration;
  ULONG fourCC;
  LONG width, height, p28, p31;
  bool operator==(const Attributes&) const = default;
};

Attributes Read(IKoMediaSample* s) {
  Attributes a{};
  s->GetMediaType(&a.type);
  s->GetDiscontinuity(&a.disc);
  s->GetTimeValid(&a.timeValid);
  s->GetDurationValid(&a.durationValid);
  s->GetTime(&a.time);
  s->GetDuration(&a.duration);
  s->GetFourCC(&a.fourCC);
  s->GetPictureSize(&a.width, &a.height);
  s->GetParam28(&a.p28);
  s->GetParam31(&a.p31);
  return a;
}

const Attributes kSet{201, -1, -1, -1, 1040.0, 40.0, 0x64737664, 720, 576, 1, 0};

void Write(IKoMediaSample* s, const Attributes& a) {
  s->SetMediaType(a.type);
  s->SetDiscontinuity(a.disc);
  s->SetTime(a.time);
  s->SetDuration(a.duration);
  s->SetFourCC(a.fourCC);
  s->SetPictureSize(a.width, a.height);
  s->SetParam28(a.p28);
  s->SetParam31(a.p31);
}

}  // namespace

TEST_P(MediaSample, AnswersAllThreeSampleInterfacesAsOneObject) {
  ComPtr<IKoMediaSample> s = Make();
  ASSERT_TRUE(s);
  ComPtr<IUnknown> id = s.try_query<IUnknown>();
  for (const IID& iid : {IID_IKoMediaSample, IID_IKoMediaData, IID_IKoAudioData, IID_IDispatch}) {
    ComPtr<IUnknown> p;
    ASSERT_EQ(s->QueryInterface(iid, p.put_void()), S_OK);
    EXPECT_EQ(p.try_query<IUnknown>().get(), id.get());
  }
  EXPECT_FALSE(Answers(s.get(), IID_IKoVideoFormat));
}

TEST_P(MediaSample, FreshSampleHasItsClassTypeAndNothingElse) {
  ComPtr<IKoMediaSample> s = Make();
  Attributes a = Read(s.get());
  EXPECT_EQ(a, (Attributes{GetParam().defaultType, 0, 0, 0, 0.0, 0.0, 0, 0, 0, 0, 0}));
  LONG size = -1, cap = -1;
  s->GetSize(&size);
  s->GetCapacity(&cap);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(cap, 0);
  BYTE* buf = reinterpret_cast<BYTE*>(1);
  EXPECT_TRUE(FAILED(s->GetBuffer(&buf)));
  EXPECT_EQ(buf, nullptr);
}

TEST_P(MediaSample, AllocateGrowsKeepsDataAndNeverShrinks) {
  ComPtr<IKoMediaSample> s = Make();
  ASSERT_EQ(s->Allocate(1000), S_OK);
  BYTE* buf = nullptr;
  ASSERT_EQ(s->GetBuffer(&buf), S_OK);
  for (int i = 0; i < 1000; ++i) buf[i] = BYTE(i * 7);
  LONG cap = 0, size = 0;
  s->GetCapacity(&cap);
  s->GetSize(&size);
  EXPECT_GE(cap, 1000);
  EXPECT_EQ(size, 1000);

  ASSERT_EQ(s->Allocate(144000), S_OK);
  s->GetBuffer(&buf);
  s->GetCapacity(&cap);
  EXPECT_GE(cap, 144000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(buf[i], BYTE(i * 7)) << "lost on growth at " << i;

  BYTE* before = buf;
  ASSERT_EQ(s->Allocate(10), S_OK);
  s->GetBuffer(&buf);
  LONG cap2 = 0;
  s->GetCapacity(&cap2);
  s->GetSize(&size);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(cap2, cap);
  EXPECT_EQ(size, 10);

  EXPECT_EQ(s->Allocate(-1), E_INVALIDARG);
  s->GetSize(&size);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(s->Allocate(0), S_OK);
  EXPECT_EQ(s->GetBuffer(&buf), S_OK);
}

TEST_P(MediaSample, SetSizeStaysWithinTheCapacity) {
  ComPtr<IKoMediaSample> s = Make();
  s->Allocate(144000);
  LONG cap = 0, size = 0;
  s->GetCapacity(&cap);
  struct {
    LONG ask;
    HRESULT hr;
    LONG size;
  } table[] = {{120000, S_OK, 120000},  {0, S_OK, 0},          {cap, S_OK, cap}, {cap + 1, E_INVALIDARG, cap},
               {-5, E_INVALIDARG, cap}, {144000, S_OK, 144000}};
  for (auto c : table) {
    EXPECT_EQ(s->SetSize(c.ask), c.hr) << c.ask;
    s->GetSize(&size);
    EXPECT_EQ(size, c.size) << c.ask;
  }
  ComPtr<IKoMediaSample> empty = Make();
  EXPECT_EQ(empty->SetSize(1), E_INVALIDARG);
}

TEST_P(MediaSample, AttributesAreKeptAndTimesCanBeReset) {
  ComPtr<IKoMediaSample> s = Make();
  Write(s.get(), kSet);
  EXPECT_EQ(Read(s.get()), kSet);
  ASSERT_EQ(s->ResetTimes(), S_OK);
  Attributes a = Read(s.get());
  EXPECT_EQ(a.timeValid, 0);
  EXPECT_EQ(a.durationValid, 0);
  s->SetDuration(33.4);
  a = Read(s.get());
  EXPECT_EQ(a.timeValid, 0);
  EXPECT_NE(a.durationValid, 0);
  EXPECT_EQ(a.duration, 33.4);
}

TEST_P(MediaSample, CloneCopiesDataOnlyWhenAsked) {
  ComPtr<IKoMediaSample> s = Make();
  s->Allocate(144000);
  s->SetSize(120000);
  BYTE* buf = nullptr;
  s->GetBuffer(&buf);
  for (int i = 0; i < 120000; ++i) buf[i] = BYTE(i ^ (i >> 8));
  Write(s.get(), kSet);

  ComPtr<IUnknown> unk;
  ASSERT_EQ(s->Clone(1, unk.put()), S_OK);
  ComPtr<IKoMediaData> full = unk.try_query<IKoMediaData>();
  ASSERT_TRUE(full);
  EXPECT_EQ(Read(full.get()), kSet);
  LONG size = 0;
  full->GetSize(&size);
  ASSERT_EQ(size, 120000);
  BYTE* copy = nullptr;
  full->GetBuffer(&copy);
  EXPECT_NE(copy, buf);
  EXPECT_EQ(0, memcmp(copy, buf, 120000));
  buf[5] ^= 0xFF;  // independent
  EXPECT_NE(copy[5], buf[5]);

  ASSERT_EQ(s->Clone(0, unk.put()), S_OK);
  ComPtr<IKoMediaSample> bare = unk.try_query<IKoMediaSample>();
  EXPECT_EQ(Read(bare.get()), kSet);
  bare->GetSize(&size);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(s->Clone(1, nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Classes, MediaSample, testing::ValuesIn(kSampleClasses),
                         [](const auto& info) { return std::string(info.param.name); });

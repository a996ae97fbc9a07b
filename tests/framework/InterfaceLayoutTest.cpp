// The slots the server calls, as it calls them: by position in the table.
#include <algorithm>
#include <vector>

#include "FrameworkTest.h"

using namespace kofw_test;
using kocom::ComPtr;

TEST(InterfaceLayout, EveryOperationTheServerCallsSitsAtItsPosition) {
  struct Row {
    const char* name;
    int slot, want;
  };
  const Row rows[] = {
      {"IKoVideoFormat::Clone", SlotOf(&IKoVideoFormat::Clone), 8},
      {"IKoVideoFormat::GetFourCC", SlotOf(&IKoVideoFormat::GetFourCC), 13},
      {"IKoVideoFormat::SetFourCC", SlotOf(&IKoVideoFormat::SetFourCC), 14},
      {"IKoVideoFormat::SetBitRate", SlotOf(&IKoVideoFormat::SetBitRate), 16},
      {"IKoVideoFormat::GetFrameRate", SlotOf(&IKoVideoFormat::GetFrameRate), 17},
      {"IKoVideoFormat::SetFrameRate", SlotOf(&IKoVideoFormat::SetFrameRate), 18},
      {"IKoVideoFormat::SetWidth", SlotOf(&IKoVideoFormat::SetWidth), 20},
      {"IKoVideoFormat::SetHeight", SlotOf(&IKoVideoFormat::SetHeight), 22},
      {"IKoVideoFormat::SetParam24", SlotOf(&IKoVideoFormat::SetParam24), 24},
      {"IKoVideoFormat::SetAspectX", SlotOf(&IKoVideoFormat::SetAspectX), 26},
      {"IKoVideoFormat::SetAspectY", SlotOf(&IKoVideoFormat::SetAspectY), 28},
      {"IKoVideoFormat::SetParam31", SlotOf(&IKoVideoFormat::SetParam31), 31},
      {"IKoStreamVideoFormat::SetFrameRate", SlotOf(&IKoStreamVideoFormat::SetFrameRate), 18},
      {"IKoStreamVideoFormat::SetParam31", SlotOf(&IKoStreamVideoFormat::SetParam31), 31},
      {"IKoAudioFormat::Clone", SlotOf(&IKoAudioFormat::Clone), 8},
      {"IKoAudioFormat::SetFormatTag", SlotOf(&IKoAudioFormat::SetFormatTag), 14},
      {"IKoAudioFormat::GetSampleRate", SlotOf(&IKoAudioFormat::GetSampleRate), 15},
      {"IKoAudioFormat::SetSampleRate", SlotOf(&IKoAudioFormat::SetSampleRate), 16},
      {"IKoAudioFormat::SetAudioBitRate", SlotOf(&IKoAudioFormat::SetAudioBitRate), 18},
      {"IKoAudioFormat::SetChannels", SlotOf(&IKoAudioFormat::SetChannels), 20},
      {"IKoAudioFormat::SetBitsPerSample", SlotOf(&IKoAudioFormat::SetBitsPerSample), 22},
      {"IKoAudioFormat::GetBlockAlign", SlotOf(&IKoAudioFormat::GetBlockAlign), 23},
      {"IKoAudioFormat::SetBlockAlign", SlotOf(&IKoAudioFormat::SetBlockAlign), 24},
      {"IKoAudioFormat::SetParam27", SlotOf(&IKoAudioFormat::SetParam27), 27},
      {"IKoMediaSample::GetMediaType", SlotOf(&IKoMediaSample::GetMediaType), 7},
      {"IKoMediaSample::Clone", SlotOf(&IKoMediaSample::Clone), 8},
      {"IKoMediaSample::Allocate", SlotOf(&IKoMediaSample::Allocate), 9},
      {"IKoMediaSample::GetBuffer", SlotOf(&IKoMediaSample::GetBuffer), 10},
      {"IKoMediaSample::GetSize", SlotOf(&IKoMediaSample::GetSize), 12},
      {"IKoMediaSample::SetSize", SlotOf(&IKoMediaSample::SetSize), 13},
      {"IKoMediaSample::GetDiscontinuity", SlotOf(&IKoMediaSample::GetDiscontinuity), 14},
      {"IKoMediaSample::SetDiscontinuity", SlotOf(&IKoMediaSample::SetDiscontinuity), 15},
      {"IKoMediaSample::GetTimeValid", SlotOf(&IKoMediaSample::GetTimeValid), 16},
      {"IKoMediaSample::GetTime", SlotOf(&IKoMediaSample::GetTime), 17},
      {"IKoMediaSample::SetTime", SlotOf(&IKoMediaSample::SetTime), 18},
      {"IKoMediaSample::GetDurationValid", SlotOf(&IKoMediaSample::GetDurationValid), 19},
      {"IKoMediaSample::SetDuration", SlotOf(&IKoMediaSample::SetDuration), 21},
      {"IKoMediaData::SetFourCC", SlotOf(&IKoMediaData::SetFourCC), 25},
      {"IKoMediaData::SetParam28", SlotOf(&IKoMediaData::SetParam28), 28},
      {"IKoAudioData::SetParam31", SlotOf(&IKoAudioData::SetParam31), 31},
      {"IKoAudioData::Allocate", SlotOf(&IKoAudioData::Allocate), 9},
      {"IKoAudioQueue::GetSampleCount", SlotOf(&IKoAudioQueue::GetSampleCount), 11},
      {"IKoAudioQueue::Push", SlotOf(&IKoAudioQueue::Push), 14},
      {"IKoAudioQueue::PopSamples", SlotOf(&IKoAudioQueue::PopSamples), 15},
      {"IKoAudioQueue::Reset", SlotOf(&IKoAudioQueue::Reset), 16},
      {"IKoFrameConverter::SetParam9", SlotOf(&IKoFrameConverter::SetParam9), 9},
      {"IKoFrameConverter::StopWriting", SlotOf(&IKoFrameConverter::StopWriting), 14},
      {"IKoFrameConverter::StartReading", SlotOf(&IKoFrameConverter::StartReading), 16},
      {"IKoFrameConverter::StopReading", SlotOf(&IKoFrameConverter::StopReading), 17},
      {"IKoFrameConverter::PutFrame", SlotOf(&IKoFrameConverter::PutFrame), 18},
      {"IKoFrameConverter::GetFrame", SlotOf(&IKoFrameConverter::GetFrame), 19},
      {"IKoFrameConverter::SetVideoFormat", SlotOf(&IKoFrameConverter::SetVideoFormat), 21},
      {"IKoFrameConverter::GetFilter", SlotOf(&IKoFrameConverter::GetFilter), 26},
      {"IKoTransformFilter::SetParam11", SlotOf(&IKoTransformFilter::SetParam11), 11},
      {"IKoAudioConverter::SetParam7", SlotOf(&IKoAudioConverter::SetParam7), 7},
  };
  for (const Row& r : rows) EXPECT_EQ(r.slot, r.want) << r.name;
}

namespace {

// Calls slot `slot` of the object's own table, as a host without the C++ header would.
template <class R, class... A>
R CallSlot(void* itf, int slot, A... args) {
  using Fn = R (*)(void*, A...);
  Fn* table = *reinterpret_cast<Fn**>(itf);
  return table[slot](itf, args...);
}

class ObjectTables : public FrameworkTest {};

}  // namespace

TEST_F(ObjectTables, RawSlotCallsReachTheOperations) {
  ComPtr<IKoStreamVideoFormat> video = Create<IKoStreamVideoFormat>(CLSID_KoStreamVideoFormat);
  ASSERT_TRUE(video);
  EXPECT_EQ(CallSlot<HRESULT>(video.get(), 18, 29.97002997002997), S_OK);  // SetFrameRate
  double rate = 0;
  EXPECT_EQ(CallSlot<HRESULT>(video.get(), 17, &rate), S_OK);  // GetFrameRate
  EXPECT_EQ(rate, 29.97002997002997);

  ComPtr<IKoAudioFormat> audio = Create<IKoAudioFormat>(CLSID_KoAudioFormat);
  CallSlot<HRESULT>(audio.get(), 24, LONG(4));  // SetBlockAlign
  LONG align = 0;
  CallSlot<HRESULT>(audio.get(), 23, &align);  // GetBlockAlign
  EXPECT_EQ(align, 4);

  ComPtr<IKoAudioData> block = Create<IKoAudioData>(CLSID_KoAudioData);
  CallSlot<HRESULT>(block.get(), 9, LONG(100));  // Allocate
  LONG size = 0;
  CallSlot<HRESULT>(block.get(), 12, &size);  // GetSize
  EXPECT_EQ(size, 100);
}

TEST_F(ObjectTables, EachClassAnswersItsInterfacesAndNoOthers) {
  const IID all[] = {IID_IKoVideoFormat,     IID_IKoStreamVideoFormat, IID_IKoAudioFormat, IID_IKoMediaSample,
                     IID_IKoMediaData,       IID_IKoAudioData,         IID_IKoAudioQueue,  IID_IKoFrameConverter,
                     IID_IKoTransformFilter, IID_IKoAudioConverter};
  struct Row {
    const char* name;
    CLSID clsid;
    std::vector<IID> answers;
  } rows[] = {
      {"KoVideoFormat", CLSID_KoVideoFormat, {IID_IKoVideoFormat}},
      {"KoStreamVideoFormat", CLSID_KoStreamVideoFormat, {IID_IKoStreamVideoFormat, IID_IKoVideoFormat}},
      {"KoAudioFormat", CLSID_KoAudioFormat, {IID_IKoAudioFormat}},
      {"KoMediaData", CLSID_KoMediaData, {IID_IKoMediaSample, IID_IKoMediaData, IID_IKoAudioData}},
      {"KoAudioData", CLSID_KoAudioData, {IID_IKoMediaSample, IID_IKoMediaData, IID_IKoAudioData}},
      {"KoAudioQueue", CLSID_KoAudioQueue, {IID_IKoAudioQueue}},
      {"KoFrameConverter", CLSID_KoFrameConverter, {IID_IKoFrameConverter}},
      {"KoTransformFilter", CLSID_KoTransformFilter, {IID_IKoTransformFilter}},
      {"KoAudioConverter", CLSID_KoAudioConverter, {IID_IKoAudioConverter}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ComPtr<IUnknown> obj = Create<IUnknown>(r.clsid);
    ASSERT_TRUE(obj);
    for (const IID& iid : all) {
      bool want = std::find(r.answers.begin(), r.answers.end(), iid) != r.answers.end();
      EXPECT_EQ(Answers(obj.get(), iid), want) << "interface " << iid.Data1;
    }
    // IDispatch answers and reaches nothing.
    ComPtr<IDispatch> disp;
    ASSERT_EQ(obj->QueryInterface(IID_IDispatch, disp.put_void()), S_OK);
    UINT count = 7;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(disp->Invoke(1, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  }
}

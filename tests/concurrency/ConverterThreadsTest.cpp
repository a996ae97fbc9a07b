// Frame converters on several threads at once, one each, as the CLI's encode and frames use
// them: the first conversions load the codec module side by side, and every thread's frames and
// pictures are byte for byte what one converter makes alone.
#include <cstring>
#include <vector>

#include "ConcurrencyHost.h"

namespace conctest {
namespace {

constexpr LONG kWidth = 720, kHeight = 576, kRgbBytes = kWidth * kHeight * 3;
constexpr int kPictures = 6;

std::vector<uint8_t> PictureBytes(int index) {
  std::vector<uint8_t> rgb(kRgbBytes);
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[(y * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(x + index * 40);
      p[1] = static_cast<uint8_t>(y * 2 - index * 15);
      p[2] = static_cast<uint8_t>((x ^ y) + index);
    }
  return rgb;
}

ComPtr<IKoMediaSample> NewSample(LONG type, const uint8_t* bytes, LONG size) {
  ComPtr<IKoMediaSample> s;
  EXPECT_EQ(CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IKoMediaSample, s.put_void()), S_OK);
  if (!s) return s;
  BYTE* buf = nullptr;
  s->Allocate(size);
  s->GetBuffer(&buf);
  if (buf) std::memcpy(buf, bytes, static_cast<size_t>(size));
  s->SetSize(size);
  s->SetMediaType(type);
  if (type == 201) {
    s->SetFourCC(0x33424752);  // "RGB3"
    s->SetPictureSize(kWidth, kHeight);
  }
  return s;
}

std::vector<uint8_t> Bytes(IUnknown* unk) {
  ComPtr<IKoMediaSample> s;
  if (!unk || FAILED(unk->QueryInterface(IID_IKoMediaSample, s.put_void())) || !s) return {};
  BYTE* buf = nullptr;
  LONG size = 0;
  s->GetBuffer(&buf);
  s->GetSize(&size);
  return buf && size > 0 ? std::vector<uint8_t>(buf, buf + size) : std::vector<uint8_t>();
}

// Every picture encoded into a DV frame and that frame decoded back, by one converter.
struct Results {
  std::vector<std::vector<uint8_t>> frames, pictures;
};

Results ConvertAll() {
  Results r;
  ComPtr<IKoFrameConverter> conv;
  EXPECT_EQ(
      CoCreateInstance(CLSID_KoFrameConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKoFrameConverter, conv.put_void()),
      S_OK);
  if (!conv) return r;
  conv->SetOutputFourCC(0x33424752);
  for (int i = 0; i < kPictures; ++i) {
    const std::vector<uint8_t> rgb = PictureBytes(i);
    ComPtr<IUnknown> frame, picture;
    conv->PutFrame(0, NewSample(201, rgb.data(), kRgbBytes).get());
    conv->GetFrame(frame.put());
    r.frames.push_back(Bytes(frame.get()));
    const std::vector<uint8_t>& dv = r.frames.back();
    if (dv.empty()) continue;
    conv->PutFrame(0, NewSample(202, dv.data(), static_cast<LONG>(dv.size())).get());
    conv->GetFrame(picture.put());
    r.pictures.push_back(Bytes(picture.get()));
  }
  return r;
}

TEST(ConverterThreads, ConvertersOnSeveralThreadsMakeWhatOneMakesAlone) {
  RegisterModules();
  Watchdog watchdog(120);
  constexpr int kThreads = 4;
  std::vector<Results> results(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // All start together, so the codec module's first load is raced.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      results[t] = ConvertAll();
    });
  for (auto& th : threads) th.join();
  const Results alone = ConvertAll();
  ASSERT_EQ(alone.frames.size(), static_cast<size_t>(kPictures));
  ASSERT_EQ(alone.pictures.size(), static_cast<size_t>(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    ASSERT_EQ(alone.frames[i].size(), 144000u) << i;
    ASSERT_EQ(alone.pictures[i].size(), static_cast<size_t>(kRgbBytes)) << i;
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(results[t].frames == alone.frames);
    EXPECT_TRUE(results[t].pictures == alone.pictures);
  }
}

}  // namespace
}  // namespace conctest

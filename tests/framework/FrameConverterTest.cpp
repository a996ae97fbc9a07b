#include <cstring>
#include <fstream>
#include <vector>

#include "dvsynth/DvSynth.h"
#include "FrameworkTest.h"
#include "Process.h"
#include "TempDir.h"
#include "TestPicture.h"

using namespace kofw_test;
using kocom::ComPtr;

namespace {

constexpr ULONG kYuy2 = 0x32595559;   // "YUY2"
constexpr ULONG kRgb24 = 0x33424752;  // "RGB3"
constexpr ULONG kDvsd = 0x64737664;   // "dvsd"

ComPtr<IKoMediaData> Sample(LONG type, const uint8_t* bytes, size_t size, ULONG fourCC = 0, LONG w = 0, LONG h = 0,
                            LONG capacity = 0) {
  ComPtr<IKoMediaData> s = Create<IKoMediaData>(CLSID_KoMediaData);
  s->Allocate(LONG(std::max<size_t>(size, size_t(capacity))));
  s->SetSize(LONG(size));
  BYTE* p = nullptr;
  s->GetBuffer(&p);
  if (size) std::memcpy(p, bytes, size);
  s->SetMediaType(type);
  s->SetFourCC(fourCC);
  s->SetPictureSize(w, h);
  return s;
}

std::vector<uint8_t> Bytes(IUnknown* obj) {
  ComPtr<IKoMediaSample> s;
  obj->QueryInterface(IID_IKoMediaSample, s.put_void());
  BYTE* p = nullptr;
  LONG size = 0;
  s->GetBuffer(&p);
  s->GetSize(&size);
  return std::vector<uint8_t>(p, p + size);
}

// A 625/50 or 525/60 frame made by libdv's encoder from a testsrc2 picture.
std::vector<uint8_t> LibdvFrame(dvsynth::TvSystem system, const std::vector<uint8_t>& rgb) {
  dvsynth::ClipOptions options;
  options.system = system;
  options.picture = dvsynth::PictureKind::Rgb24;
  options.pixels = rgb.data();
  dvsynth::Clip clip = dvsynth::MakeClip(options, 1);
  return clip.bytes;
}

// What ffmpeg's own decoder makes of a DV file, as packed pixels.
std::vector<uint8_t> FfmpegDecode(const std::vector<uint8_t>& dv, const char* pixelFormat) {
  kotest::TempDir dir;
  std::string path = dir.file("out.dv");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dv.data()), dv.size());
  kotest::ProcessResult r = kotest::RunFfmpeg({"-f", "dv", "-i", path, "-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
  if (r.exitCode != 0) return {};
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

class FrameConverter : public FrameworkTest {
 protected:
  void SetUp() override {
    conv = Create<IKoFrameConverter>(CLSID_KoFrameConverter);
    ASSERT_TRUE(conv);
  }
  void TearDown() override {
    conv = nullptr;
    FrameworkTest::TearDown();
  }
  ComPtr<IUnknown> Convert(IUnknown* in) {
    ComPtr<IUnknown> out;
    conv->PutFrame(0, in);
    EXPECT_EQ(conv->GetFrame(out.put()), S_OK);
    return out;
  }
  ComPtr<IKoFrameConverter> conv;
};

}  // namespace

TEST_F(FrameConverter, DecodesLibdvFramesIntoPicturesOfEitherLayout) {
  struct Case {
    dvsynth::TvSystem system;
    ULONG fourCC;
    const char* ffmpegFormat;
    int height;
  } cases[] = {
      {dvsynth::TvSystem::k625_50, kRgb24, "rgb24", 576},
      {dvsynth::TvSystem::k625_50, kYuy2, "yuyv422", 576},
      {dvsynth::TvSystem::k525_60, kRgb24, "rgb24", 480},
      {dvsynth::TvSystem::k525_60, kYuy2, "yuyv422", 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " lines, " << c.ffmpegFormat);
    std::vector<uint8_t> rgb = TestSource(720, c.height, "rgb24");
    ASSERT_FALSE(rgb.empty());
    std::vector<uint8_t> frame = LibdvFrame(c.system, rgb);
    // ffmpeg's own reading of the same frame is the reference.
    std::vector<uint8_t> ref = FfmpegDecode(frame, c.ffmpegFormat);
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(conv->SetOutputFourCC(c.fourCC), S_OK);
    conv->StartReading();
    // As the file reader fetches: capacity 144000 whatever the system.
    ComPtr<IUnknown> out = Convert(Sample(202, frame.data(), frame.size(), kDvsd, 0, 0, 144000).get());
    ASSERT_TRUE(out);
    ComPtr<IKoMediaSample> pic = out.try_query<IKoMediaSample>();
    ASSERT_TRUE(pic);
    LONG type = 0, w = 0, h = 0;
    ULONG fourCC = 0;
    pic->GetMediaType(&type);
    pic->GetPictureSize(&w, &h);
    pic->GetFourCC(&fourCC);
    EXPECT_EQ(type, 201);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(fourCC, c.fourCC);
    std::vector<uint8_t> pixels = Bytes(out.get());
    ASSERT_EQ(pixels.size(), ref.size());
    EXPECT_GT(Psnr(pixels, ref), 50.0);
    // And still the picture that went in, as far as libdv's encoder kept it.
    if (c.fourCC == kRgb24) {
      EXPECT_GT(Psnr(pixels, rgb), 24.0);
    }
    conv->StopReading();
  }
}

TEST_F(FrameConverter, FramesThatCannotBeDecodedGiveNoOutput) {
  std::vector<uint8_t> rgb = TestSource(720, 576, "rgb24");
  std::vector<uint8_t> good = LibdvFrame(dvsynth::TvSystem::k625_50, rgb);
  std::vector<uint8_t> noSignature = good;
  noSignature[1] = 0x00;
  std::vector<uint8_t> zeros(144000, 0);
  struct Case {
    const char* what;
    ComPtr<IKoMediaData> sample;
  } cases[] = {
      {"never allocated", Create<IKoMediaData>(CLSID_KoMediaData)},
      {"size 0, as past the end of a file", Sample(202, good.data(), 0, kDvsd, 0, 0, 144000)},
      {"cut short", Sample(202, good.data(), 100000)},
      {"one byte short", Sample(202, good.data(), 143999)},
      {"no header signature", Sample(202, noSignature.data(), noSignature.size())},
      {"all zeros", Sample(202, zeros.data(), zeros.size())},
  };
  conv->StartReading();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    conv->PutFrame(0, Sample(202, good.data(), good.size()).get());  // an output pending before
    ComPtr<IUnknown> out = Convert(c.sample.get());
    EXPECT_FALSE(out);
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(conv->GetFrame(none.put()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(conv->PutFrame(0, nullptr), E_POINTER);
  EXPECT_EQ(conv->GetFrame(nullptr), E_POINTER);
}

TEST_F(FrameConverter, EncodesPicturesIntoFramesFfmpegReads) {
  struct Case {
    const char* what;
    ULONG fourCC;
    const char* ffmpegFormat;
    int height;
    size_t frameSize;
    double minPsnr;  // RGB round trip through ffmpeg's decoder; measured 37.8, 45.9, 27.5, 34.2
  } cases[] = {
      {"625/50 RGB24", kRgb24, "rgb24", 576, 144000, 37.0},
      {"625/50 YUY2", kYuy2, "yuyv422", 576, 144000, 44.0},
      {"525/60 RGB24", kRgb24, "rgb24", 480, 120000, 27.0},
      {"525/60 YUY2", kYuy2, "yuyv422", 480, 120000, 33.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As the file writer drives it: Param9 and the stream's format, no StartWriting.
    ComPtr<IKoVideoFormat> format = Create<IKoVideoFormat>(CLSID_KoVideoFormat);
    format->SetHeight(c.height);
    conv->SetParam9(260);
    conv->SetVideoFormat(format.get());
    std::vector<uint8_t> src = TestSource(720, c.height, c.ffmpegFormat);
    ASSERT_FALSE(src.empty());
    ComPtr<IKoMediaData> pic = Sample(201, src.data(), src.size(), c.fourCC, 720, c.height);
    pic->SetTime(80.0);
    ComPtr<IUnknown> out = Convert(pic.get());
    ASSERT_TRUE(out);
    ComPtr<IKoMediaData> frame = out.try_query<IKoMediaData>();
    ASSERT_TRUE(frame);
    LONG type = 0;
    ULONG fourCC = 0;
    double t = 0;
    frame->GetMediaType(&type);
    frame->GetFourCC(&fourCC);
    frame->GetTime(&t);
    EXPECT_EQ(type, 202);
    EXPECT_EQ(fourCC, kDvsd);
    EXPECT_EQ(t, 80.0);
    std::vector<uint8_t> dv = Bytes(out.get());
    ASSERT_EQ(dv.size(), c.frameSize);
    // The frame header signature the file test looks for, DSF by system.
    EXPECT_EQ(dv[0], 0x1F);
    EXPECT_EQ(dv[1], 0x07);
    EXPECT_EQ(dv[2], 0x00);
    EXPECT_EQ(dv[3] & 0x0F, 0x0F);
    EXPECT_EQ((dv[3] & 0x80) != 0, c.frameSize == 144000);
    std::vector<uint8_t> back = FfmpegDecode(dv, c.ffmpegFormat);
    ASSERT_EQ(back.size(), src.size()) << "ffmpeg did not decode the frame";
    EXPECT_GT(Psnr(back, src), c.minPsnr);
  }
}

TEST_F(FrameConverter, SystemFollowsTheFormatsHeightElseThePicture) {
  std::vector<uint8_t> pal = TestSource(720, 576, "yuyv422");
  std::vector<uint8_t> ntsc = TestSource(720, 480, "yuyv422");
  ASSERT_FALSE(pal.empty());
  ASSERT_FALSE(ntsc.empty());
  struct Case {
    const char* what;
    LONG formatHeight;  // -1: no format given
    const std::vector<uint8_t>* picture;
    LONG pictureWidth, pictureHeight;  // 0: left for the converter to infer from the size
    ULONG fourCC;
    size_t want;  // 0: no output
  } cases[] = {
      {"format 576, picture 576", 576, &pal, 720, 576, kYuy2, 144000},
      {"format 480 wins over a 576 picture", 480, &pal, 720, 576, kYuy2, 120000},
      {"format 576 wins over a 480 picture", 576, &ntsc, 720, 480, kYuy2, 144000},
      {"empty format: the picture decides", 0, &ntsc, 720, 480, kYuy2, 120000},
      {"no format: the picture decides", -1, &pal, 720, 576, kYuy2, 144000},
      {"size and code inferred from the data", -1, &ntsc, 0, 0, 0, 120000},
      {"no DV system is 640 wide", -1, &ntsc, 640, 480, kYuy2, 0},
      {"unknown layout", -1, &pal, 720, 576, 0x30323449, 0},
      {"data shorter than the picture", -1, &ntsc, 720, 576, kYuy2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IKoVideoFormat> format;
    if (c.formatHeight >= 0) {
      format = Create<IKoVideoFormat>(CLSID_KoVideoFormat);
      format->SetHeight(c.formatHeight);
    }
    conv->SetVideoFormat(format.get());
    ComPtr<IUnknown> out =
        Convert(Sample(201, c.picture->data(), c.picture->size(), c.fourCC, c.pictureWidth, c.pictureHeight).get());
    if (c.want == 0) {
      EXPECT_FALSE(out);
    } else {
      ASSERT_TRUE(out);
      EXPECT_EQ(Bytes(out.get()).size(), c.want);
    }
  }
}

TEST_F(FrameConverter, WideComesFromTheFormatUnlessSetExplicitly) {
  std::vector<uint8_t> src = TestSource(720, 576, "yuyv422");
  ComPtr<IKoVideoFormat> format = Create<IKoVideoFormat>(CLSID_KoVideoFormat);
  format->SetHeight(576);
  format->SetAspectX(16);
  format->SetAspectY(9);
  conv->SetVideoFormat(format.get());
  auto wideOf = [&]() {
    ComPtr<IUnknown> frame = Convert(Sample(201, src.data(), src.size(), kYuy2, 720, 576).get());
    EXPECT_TRUE(frame);
    // Decode it back through a second converter and ask ffmpeg for the display shape.
    std::vector<uint8_t> dv = frame ? Bytes(frame.get()) : std::vector<uint8_t>();
    kotest::TempDir dir;
    std::string path = dir.file("w.dv");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dv.data()), dv.size());
    kotest::ProcessResult r = kotest::RunProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=display_aspect_ratio", "-of", "csv=p=0", path});
    return r.out.substr(0, r.out.find('\n'));
  };
  EXPECT_EQ(wideOf(), "16:9");
  format->SetAspectX(4);
  format->SetAspectY(3);
  EXPECT_EQ(wideOf(), "4:3");
  conv->SetWide(VARIANT_TRUE);
  EXPECT_EQ(wideOf(), "16:9");
}

TEST_F(FrameConverter, StateAndStoredValues) {
  LONG state = -1, v = 0;
  conv->GetState(&state);
  EXPECT_EQ(state, 0);
  conv->StartReading();
  conv->GetState(&state);
  EXPECT_EQ(state, 1);
  conv->StopWriting();  // not writing: stays reading
  conv->GetState(&state);
  EXPECT_EQ(state, 1);
  conv->StopReading();
  conv->GetState(&state);
  EXPECT_EQ(state, 0);
  conv->StartWriting();
  conv->GetState(&state);
  EXPECT_EQ(state, 2);

  // Stopping drops a pending output.
  std::vector<uint8_t> src = TestSource(720, 576, "yuyv422");
  conv->PutFrame(0, Sample(201, src.data(), src.size(), kYuy2, 720, 576).get());
  conv->StopWriting();
  ComPtr<IUnknown> out;
  conv->GetFrame(out.put());
  EXPECT_FALSE(out);
  conv->GetState(&state);
  EXPECT_EQ(state, 0);

  conv->SetParam9(260);
  conv->GetParam9(&v);
  EXPECT_EQ(v, 260);
  ULONG fourCC = 0;
  conv->GetOutputFourCC(&fourCC);
  EXPECT_EQ(fourCC, kYuy2);
  EXPECT_EQ(conv->SetOutputFourCC(kDvsd), E_INVALIDARG);
  conv->GetOutputFourCC(&fourCC);
  EXPECT_EQ(fourCC, kYuy2);
}

TEST_F(FrameConverter, FilterAndAudioConverterKeepTheirValues) {
  ComPtr<IUnknown> f1, f2;
  ASSERT_EQ(conv->GetFilter(f1.put()), S_OK);
  ASSERT_EQ(conv->GetFilter(f2.put()), S_OK);
  EXPECT_EQ(f1.get(), f2.get());
  ComPtr<IKoTransformFilter> filter = f1.try_query<IKoTransformFilter>();
  ASSERT_TRUE(filter);
  LONG v = 0;
  EXPECT_EQ(filter->SetParam11(-1), S_OK);
  filter->GetParam11(&v);
  EXPECT_EQ(v, -1);
  kocom::BStr name;
  EXPECT_EQ(filter->GetName(name.put()), S_OK);

  ComPtr<IKoAudioConverter> audio = Create<IKoAudioConverter>(CLSID_KoAudioConverter);
  ASSERT_TRUE(audio);
  audio->GetParam7(&v);
  EXPECT_EQ(v, 0);
  audio->SetParam7(20);
  audio->GetParam7(&v);
  EXPECT_EQ(v, 20);
  ComPtr<IKoTransformFilter> standalone = Create<IKoTransformFilter>(CLSID_KoTransformFilter);
  EXPECT_TRUE(standalone);
}

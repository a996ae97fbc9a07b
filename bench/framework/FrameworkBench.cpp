// Decoding and encoding speed and encoding quality of the frame converter, side by side with
// ffmpeg's single-threaded dvvideo and with libdv, on the same 60-second 625/50 material.
//
//   framework_bench [seconds]      (default 60)
//
// The source is 5 seconds of ffmpeg's testsrc2 (720 x 576, RGB24), repeated to length. PSNR is
// over RGB after ffmpeg decodes each encoder's frames, against the source frames.
#include <dlfcn.h>
#include <libdv/dv.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kocom/kocom.h"
#include "kofw/KoFramework.h"

namespace {

using Clock = std::chrono::steady_clock;
using kocom::ComPtr;

constexpr int kW = 720, kH = 576, kFps = 25;
constexpr size_t kRgbBytes = size_t(kW) * kH * 3, kFrameBytes = 144000;
constexpr ULONG kYuy2 = 0x32595559, kRgb24 = 0x33424752;

// Resident set size in kB.
long RssKb() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
  fclose(f);
  return kb;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string g_dir;

std::string Path(const char* name) { return g_dir + "/" + name; }

// Runs a shell command; returns its wall time in seconds, or -1 when it failed.
double Timed(const std::string& cmd, std::string* output = nullptr) {
  auto t0 = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  std::string out;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  auto t1 = Clock::now();
  if (output) *output = out;
  return (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? Seconds(t0, t1) : -1;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return v;
  fseek(f, 0, SEEK_END);
  v.resize(size_t(ftell(f)));
  fseek(f, 0, SEEK_SET);
  if (fread(v.data(), 1, v.size(), f) != v.size()) v.clear();
  fclose(f);
  return v;
}

// ffmpeg's RGB PSNR of a DV file against the source repeated to the same length.
double PsnrOf(const std::string& dv, int loops) {
  std::string out;
  std::string cmd = "ffmpeg -nostdin -hide_banner -f dv -i " + dv + " -stream_loop " + std::to_string(loops - 1) +
                    " -f rawvideo -pix_fmt rgb24 -s 720x576 -r 25 -i " + Path("src.rgb") +
                    " -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' -f null - 2>&1";
  if (Timed(cmd, &out) < 0) return -1;
  size_t at = out.rfind("average:");
  return at == std::string::npos ? -1 : atof(out.c_str() + at + 8);
}

struct Framework {
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  template <class T>
  ComPtr<T> Create(REFCLSID clsid) {
    ComPtr<IClassFactory> f;
    ComPtr<T> obj;
    if (SUCCEEDED(getClassObject(clsid, IID_IClassFactory, f.put_void())) && f)
      f->CreateInstance(nullptr, uuidof<T>(), obj.put_void());
    return obj;
  }
};

ComPtr<IKoMediaData> Sample(Framework& fw, LONG type, const uint8_t* data, size_t size, ULONG fourCC) {
  ComPtr<IKoMediaData> s = fw.Create<IKoMediaData>(CLSID_KoMediaData);
  s->Allocate(LONG(size));
  BYTE* p = nullptr;
  s->GetBuffer(&p);
  memcpy(p, data, size);
  s->SetMediaType(type);
  s->SetFourCC(fourCC);
  s->SetPictureSize(kW, kH);
  return s;
}

void Row(const char* what, int frames, double seconds, double ref) {
  double fps = seconds > 0 ? frames / seconds : 0;
  if (ref > 0)
    printf("  %-44s %8.1f fps   x%.2f of ffmpeg\n", what, fps, fps / (frames / ref));
  else
    printf("  %-44s %8.1f fps\n", what, fps);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const int srcFrames = 5 * kFps;
  const int loops = (seconds + 4) / 5;
  const int frames = srcFrames * loops;
  char tmpl[] = "/tmp/kofw-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;

  void* h = dlopen(KOTESSEL_BIN_DIR "/KoFramework.so", RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "cannot load KoFramework.so: %s\n", dlerror());
    return 1;
  }
  Framework fw;
  fw.getClassObject = reinterpret_cast<decltype(fw.getClassObject)>(dlsym(h, "DllGetClassObject"));

  // Source: 5 seconds of testsrc2, repeated.
  if (Timed("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
            std::to_string(srcFrames) + " -f rawvideo -pix_fmt rgb24 " + Path("src.rgb")) < 0) {
    fprintf(stderr, "ffmpeg could not make the source\n");
    return 1;
  }
  std::vector<uint8_t> src = ReadFile(Path("src.rgb"));
  if (src.size() != kRgbBytes * srcFrames) return 1;
  printf("%d frames of 625/50 (%d s), testsrc2 source\n\n", frames, frames / kFps);

  // ---- encoding ----
  printf("Encoding RGB24 pictures:\n");
  ComPtr<IKoFrameConverter> conv = fw.Create<IKoFrameConverter>(CLSID_KoFrameConverter);
  ComPtr<IKoVideoFormat> format = fw.Create<IKoVideoFormat>(CLSID_KoVideoFormat);
  format->SetHeight(kH);
  conv->SetParam9(260);
  conv->SetVideoFormat(format.get());
  std::vector<ComPtr<IKoMediaData>> pictures;
  for (int i = 0; i < srcFrames; ++i) pictures.push_back(Sample(fw, 201, &src[i * kRgbBytes], kRgbBytes, kRgb24));
  std::vector<uint8_t> ours(size_t(frames) * kFrameBytes);
  double tOurs = 0;
  for (int i = 0; i < frames; ++i) {
    ComPtr<IUnknown> out;
    auto t0 = Clock::now();
    conv->PutFrame(0, pictures[i % srcFrames].get());
    conv->GetFrame(out.put());
    tOurs += Seconds(t0, Clock::now());
    ComPtr<IKoMediaData> dv = out.try_query<IKoMediaData>();
    BYTE* p = nullptr;
    if (!dv || FAILED(dv->GetBuffer(&p))) {
      fprintf(stderr, "converter gave no frame\n");
      return 1;
    }
    memcpy(&ours[i * kFrameBytes], p, kFrameBytes);
  }
  pictures.clear();
  WriteFile(Path("ours.dv"), ours);

  const std::string ffIn = "-stream_loop " + std::to_string(loops - 1) +
                           " -f rawvideo -pix_fmt rgb24 -s 720x576 -r 25 -i " + Path("src.rgb");
  double tFf =
      Timed("ffmpeg -nostdin -v error -y -threads 1 " + ffIn + " -c:v dvvideo -threads 1 -f dv " + Path("ff.dv"));

  dv_encoder_t* enc = dv_encoder_new(0, 0, 0);
  enc->isPAL = 1;
  enc->vlc_encode_passes = 3;
  enc->static_qno = 0;
  enc->force_dct = DV_DCT_AUTO;
  std::vector<uint8_t> libdv(size_t(frames) * kFrameBytes);
  auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    uint8_t* in[1] = {&src[(i % srcFrames) * kRgbBytes]};
    dv_encode_full_frame(enc, in, e_dv_color_rgb, &libdv[i * kFrameBytes]);
  }
  double tLibdv = Seconds(t0, Clock::now());
  dv_encoder_free(enc);
  WriteFile(Path("libdv.dv"), libdv);
  libdv.clear();

  Row("ffmpeg dvvideo, 1 thread (with file I/O)", frames, tFf, 0);
  Row("frame converter", frames, tOurs, tFf);
  Row("libdv encoder, 3 VLC passes", frames, tLibdv, tFf);

  double pOurs = PsnrOf(Path("ours.dv"), loops), pFf = PsnrOf(Path("ff.dv"), loops),
         pLibdv = PsnrOf(Path("libdv.dv"), loops);
  printf("\nEncoding quality (RGB PSNR after ffmpeg decodes, whole clip):\n");
  printf("  %-44s %8.2f dB\n", "ffmpeg dvvideo", pFf);
  printf("  %-44s %8.2f dB   (%+.2f dB)\n", "frame converter", pOurs, pOurs - pFf);
  printf("  %-44s %8.2f dB   (%+.2f dB)\n", "libdv encoder", pLibdv, pLibdv - pFf);

  // ---- decoding ----
  std::vector<uint8_t> ffdv = ReadFile(Path("ff.dv"));
  if (ffdv.size() != size_t(frames) * kFrameBytes) {
    fprintf(stderr, "ffmpeg wrote %zu bytes\n", ffdv.size());
    return 1;
  }
  printf("\nDecoding ffmpeg's frames:\n");
  struct Layout {
    const char* name;
    const char* ffmpegFormat;
    ULONG fourCC;
    dv_color_space_t libdvSpace;
    int bpp;
  } layouts[] = {{"YUY2", "yuyv422", kYuy2, e_dv_color_yuv, 2}, {"RGB24", "rgb24", kRgb24, e_dv_color_rgb, 3}};
  for (const Layout& l : layouts) {
    double tFfDec = Timed("ffmpeg -nostdin -v error -y -threads 1 -f dv -i " + Path("ff.dv") +
                          " -f rawvideo -pix_fmt " + l.ffmpegFormat + " /dev/null");
    conv->StartReading();
    conv->SetOutputFourCC(l.fourCC);
    ComPtr<IKoMediaData> frame = fw.Create<IKoMediaData>(CLSID_KoMediaData);
    frame->Allocate(LONG(kFrameBytes));
    BYTE* p = nullptr;
    frame->GetBuffer(&p);
    double tDec = 0;
    int got = 0;
    long rssAfterFirst = 0;
    for (int i = 0; i < frames; ++i) {
      if (i == 25) rssAfterFirst = RssKb();
      memcpy(p, &ffdv[i * kFrameBytes], kFrameBytes);  // as a file read would fill it
      ComPtr<IUnknown> out;
      auto a = Clock::now();
      conv->PutFrame(0, frame.get());
      conv->GetFrame(out.put());
      tDec += Seconds(a, Clock::now());
      got += out ? 1 : 0;
    }
    conv->StopReading();
    const long rssGrowth = RssKb() - rssAfterFirst;

    dv_decoder_t* dec = dv_decoder_new(0, 0, 0);
    dv_set_quality(dec, DV_QUALITY_BEST);
    std::vector<uint8_t> pixels(size_t(kW) * kH * l.bpp);
    uint8_t* planes[1] = {pixels.data()};
    int pitches[1] = {kW * l.bpp};
    auto a = Clock::now();
    for (int i = 0; i < frames; ++i) {
      dv_parse_header(dec, &ffdv[i * kFrameBytes]);
      dv_decode_full_frame(dec, &ffdv[i * kFrameBytes], l.libdvSpace, planes, pitches);
    }
    double tLibdvDec = Seconds(a, Clock::now());
    dv_decoder_free(dec);

    std::string head = std::string("to ") + l.name;
    printf(" %s:\n", head.c_str());
    Row("ffmpeg dvvideo, 1 thread (with file I/O)", frames, tFfDec, 0);
    Row("frame converter", got, tDec, tFfDec);
    Row("libdv decoder", frames, tLibdvDec, tFfDec);
    printf("  resident memory growth over the converter's last %d frames: %ld kB\n", frames - 25, rssGrowth);
  }

  conv = nullptr;
  format = nullptr;
  Timed("rm -rf " + g_dir);
  return 0;
}

// The DV file object measured against what it stands on: the bare libdv audio loop, plain
// sequential reads and cp. One run of each case; figures and ratios are printed.
#include <fcntl.h>
#include <libdv/dv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <kofw/KoFramework.h>
#include <kotessel/KoTessel.h>

#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/kocom.h"

using kocom::BStr;
using kocom::ComPtr;

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

bool RegisterModule(const std::string& path) {
  HMODULE m = LoadLibraryW(Wide(path).c_str());
  if (!m) return false;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m, "DllRegisterServer"));
  const bool ok = reg && SUCCEEDED(reg());
  FreeLibrary(m);
  return ok;
}

ComPtr<ITessel> NewTessel() {
  CLSID clsid{};
  ComPtr<ITessel> t;
  if (SUCCEEDED(CLSIDFromProgID(u"KoTessel.Tessel", &clsid)))
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITessel>(), t.put_void());
  return t;
}

// The reference loop: one read, one header parse and one audio decode per frame.
long long BareLibdvAudio(const std::string& path) {
  dv_decoder_t* dec = dv_decoder_new(0, 0, 0);
  std::vector<int16_t> ch[4];
  int16_t* out[4];
  for (int i = 0; i < 4; ++i) {
    ch[i].resize(1944 * 2);
    out[i] = ch[i].data();
  }
  std::vector<uint8_t> frame(144000);
  long long samples = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  while (f && std::fread(frame.data(), 1, 120000, f) == 120000) {
    if (dv_parse_header(dec, frame.data()) < 0) break;
    const size_t rest = dec->frame_size - 120000;
    if (rest && std::fread(frame.data() + 120000, 1, rest, f) != rest) break;
    if (dv_decode_full_audio(dec, frame.data(), out)) samples += dec->audio->samples_this_frame;
  }
  if (f) std::fclose(f);
  dv_decoder_free(dec);
  return samples;
}

long long PlainReads(const std::string& path) {
  std::vector<uint8_t> buf(144000);
  long long frames = 0;
  const int fd = open(path.c_str(), O_RDONLY);
  while (fd >= 0 && read(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size())) ++frames;
  if (fd >= 0) close(fd);
  return frames;
}

long long TesselAudio(ITessel* t, LONG block) {
  long long samples = 0;
  for (;;) {
    ComPtr<IUnknown> b;
    t->ReadAudioSamples(block, b.put());
    auto s = b.try_query<IKoMediaSample>();
    if (!s) break;
    LONG size = 0;
    s->GetSize(&size);
    samples += (size - 18) / 4;
  }
  return samples;
}

long long TesselVideo(ITessel* t) {
  long long frames = 0;
  for (;;) {
    ComPtr<IUnknown> v;
    t->ReadVideo(v.put());
    if (!v) break;
    ++frames;
  }
  return frames;
}

long long TesselCopy(const std::string& from, const std::string& to) {
  ComPtr<ITessel> in = NewTessel(), out = NewTessel();
  in->put_CompressedVideo(VARIANT_TRUE);
  in->OpenFile(BStr(Wide(from)).get());
  out->CreateVideoFile(BStr(Wide(to)).get());
  long long frames = 0;
  for (;;) {
    ComPtr<IUnknown> v;
    in->ReadVideo(v.put());
    if (!v || FAILED(out->WriteVideo(v.get()))) break;
    ++frames;
  }
  out->CloseFile();
  return frames;
}

// Peak resident size of a child that opens the clip and reads all its video and audio.
long PeakKiloBytesOfFullRead(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<ITessel> t = NewTessel();
    if (!t) _exit(2);
    t->put_CompressedVideo(VARIANT_TRUE);
    t->OpenFile(BStr(Wide(path)).get());
    TesselVideo(t.get());
    TesselAudio(t.get(), 1920);
    t = nullptr;
    _exit(0);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ru.ru_maxrss : -1;
}

void Line(const char* what, double subject, double reference, double goal) {
  const double ratio = subject / reference;
  std::printf("%-44s %9.3f s vs %9.3f s  ratio %5.2f", what, subject, reference, ratio);
  if (goal > 0) std::printf("  (goal <= %.1f: %s)", goal, ratio <= goal ? "met" : "MISSED");
  std::printf("\n");
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/dvfile_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  setenv("KOCOM_REGISTRY", (dir + "/registry").c_str(), 1);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string bin = KOTESSEL_BIN_DIR;
  if (!RegisterModule(bin + "/KoFramework.so") || !RegisterModule(bin + "/KoTessel.so")) {
    std::fprintf(stderr, "cannot register the modules in %s\n", bin.c_str());
    return 1;
  }

  const std::string clip = dir + "/clip60.dv", one = dir + "/one.dv", longClip = dir + "/clip600.dv";
  if (!Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
           "sine=frequency=440:sample_rate=48000 -t 60 -ac 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv " +
           clip) ||
      !Run("head -c 144000 " + clip + " > " + one) ||
      !Run("for i in 1 2 3 4 5 6 7 8 9 10; do cat " + clip + "; done > " + longClip)) {
    std::fprintf(stderr, "cannot make the clips\n");
    return 1;
  }
  PlainReads(clip);  // page cache warm for every case alike

  long long bare = 0, ours = 0;
  const double tBare = Seconds([&] { bare = BareLibdvAudio(clip); });
  double tOurs = 0;
  {
    ComPtr<ITessel> t = NewTessel();
    t->OpenFile(BStr(Wide(clip)).get());
    tOurs = Seconds([&] { ours = TesselAudio(t.get(), 1920); });
  }
  std::printf("audio samples: libdv %lld, ReadAudioSamples %lld\n", bare, ours);
  Line("all audio, ReadAudioSamples(1920)", tOurs, tBare, 1.5);

  long long plainFrames = 0, readFrames = 0;
  const double tPlain = Seconds([&] { plainFrames = PlainReads(clip); });
  double tRead = 0;
  {
    ComPtr<ITessel> t = NewTessel();
    t->put_CompressedVideo(VARIANT_TRUE);
    t->OpenFile(BStr(Wide(clip)).get());
    tRead = Seconds([&] { readFrames = TesselVideo(t.get()); });
  }
  std::printf("frames: plain reads %lld, ReadVideo %lld\n", plainFrames, readFrames);
  Line("all frames, ReadVideo compressed", tRead, tPlain, 1.3);

  const int opens = 200;
  auto openTime = [&](const std::string& path) {
    ComPtr<ITessel> t = NewTessel();
    return Seconds([&] {
             for (int i = 0; i < opens; ++i) t->OpenFile(BStr(Wide(path)).get());
           }) /
           opens;
  };
  const double tOne = openTime(one), tSixty = openTime(clip);
  std::printf("OpenFile: 1 frame %.1f us, 60 s %.1f us, ratio %.2f (independent of length)\n", tOne * 1e6, tSixty * 1e6,
              tSixty / tOne);

  const long kb60 = PeakKiloBytesOfFullRead(clip), kb600 = PeakKiloBytesOfFullRead(longClip);
  std::printf("peak memory of a full read: 60 s %ld KiB, 10 min %ld KiB, ratio %.2f\n", kb60, kb600,
              kb60 > 0 ? double(kb600) / kb60 : 0.0);

  const std::string copy = dir + "/copy.dv", cpCopy = dir + "/cp.dv";
  long long copied = 0;
  const double tCopy = Seconds([&] { copied = TesselCopy(clip, copy); });
  const double tCp = Seconds([&] { Run("cp " + clip + " " + cpCopy); });
  std::printf("frames copied: %lld\n", copied);
  Line("copy frame by frame vs cp", tCopy, tCp, 2.0);

  Run("rm -rf " + dir);
  CoUninitialize();
  return 0;
}

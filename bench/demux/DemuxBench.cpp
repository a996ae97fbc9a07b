// Demuxes a 60-second 625/50 clip for its audio (SendData, then ReceiveAudioSamples in blocks of
// 1920 samples) and times it beside a bare dv_parse_header + dv_decode_full_audio loop over the
// same frames. Prints both times and their ratio; the demuxer should stay within 1.25 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libdv/dv.h>

#include "TempDir.h"
#include "demux/CDVDemuxer.h"
#include "dvsynth/DvSynth.h"
#include "kocom/atl/Atl.h"
#include "kocom/kocom.h"
#include "kofw/KoFramework.h"

KOCOM_DEFINE_MODULE(kocom::atl::ComModule, g_benchModule)

namespace {

using Clock = std::chrono::steady_clock;
using kocom::ComPtr;

constexpr int kFrames = 60 * 25;
constexpr LONG kBlockSamples = 1920;
constexpr int kRuns = 3;  // best of, to keep one cold cache out of the figure

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool RegisterFramework() {
  std::string path = std::string(KOTESSEL_BIN_DIR) + "/KoFramework.so";
  std::u16string wide(path.begin(), path.end());
  HMODULE m = LoadLibraryW(wide.c_str());
  if (!m) return false;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m, "DllRegisterServer"));
  return reg && SUCCEEDED(reg());
}

// The bare loop: what any DV audio reader has to do per frame. Returns samples decoded.
long long BareLoop(const dvsynth::Clip& clip) {
  dv_decoder_t* dv = dv_decoder_new(1, 0, 0);
  dv_set_audio_correction(dv, DV_AUDIO_CORRECT_AVERAGE);
  std::vector<int16_t> channels[4];
  int16_t* out[4];
  for (int c = 0; c < 4; ++c) {
    channels[c].resize(DV_AUDIO_MAX_SAMPLES);
    out[c] = channels[c].data();
  }
  long long samples = 0;
  for (size_t i = 0; i < clip.frameCount(); ++i) {
    if (dv_parse_header(dv, clip.frame(i)) < 0) continue;
    if (dv_decode_full_audio(dv, clip.frame(i), out)) samples += dv->audio->samples_this_frame;
  }
  dv_decoder_free(dv);
  return samples;
}

// The demuxer, as a host reading audio drives it; the video stream is switched off.
long long DemuxLoop(const std::vector<ComPtr<IKoMediaData>>& frames) {
  ComPtr<IDVDemuxer> d;
  if (FAILED(
          kocom::atl::ComCreator<kotessel::demux::CDVDemuxer>::CreateInstance(nullptr, IID_IDVDemuxer, d.put_void())))
    return -1;
  d->put_StreamEnabled(0, VARIANT_FALSE);
  long long samples = 0;
  for (const auto& f : frames) {
    LONG found = 0;
    d->SendData(f.get(), &found);
    for (;;) {
      ComPtr<IUnknown> block;
      d->ReceiveAudioSamples(kBlockSamples, block.put());
      if (!block) break;
      samples += kBlockSamples;
    }
  }
  return samples;
}

}  // namespace

int main() {
  kotest::TempDir dir;
  setenv("KOCOM_REGISTRY", dir.file("registry").c_str(), 1);
  if (!RegisterFramework()) {
    std::fprintf(stderr, "cannot register KoFramework.so\n");
    return 1;
  }

  dvsynth::ClipOptions options;
  options.system = dvsynth::TvSystem::k625_50;
  options.sampleRate = 48000;
  options.audio = dvsynth::AudioKind::Tone;
  options.picture = dvsynth::PictureKind::StillPattern;
  const dvsynth::Clip clip = dvsynth::MakeClip(options, kFrames);

  // The frames as the host's media data objects, made before timing (a file reader's work).
  std::vector<ComPtr<IKoMediaData>> frames(clip.frameCount());
  for (size_t i = 0; i < frames.size(); ++i) {
    CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, IID_IKoMediaData, frames[i].put_void());
    if (!frames[i]) {
      std::fprintf(stderr, "cannot make media data objects\n");
      return 1;
    }
    frames[i]->Allocate(clip.frameSize);
    BYTE* p = nullptr;
    frames[i]->GetBuffer(&p);
    std::memcpy(p, clip.frame(i), clip.frameSize);
    frames[i]->SetSize(clip.frameSize);
  }

  double bare = 1e30, demux = 1e30;
  long long bareSamples = 0, demuxSamples = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = Clock::now();
    bareSamples = BareLoop(clip);
    auto t1 = Clock::now();
    demuxSamples = DemuxLoop(frames);
    auto t2 = Clock::now();
    bare = std::min(bare, Seconds(t0, t1));
    demux = std::min(demux, Seconds(t1, t2));
  }

  std::printf("frames                      %zu (625/50, 48 kHz stereo, 60 s)\n", clip.frameCount());
  std::printf("bare libdv loop             %.3f ms  (%lld samples)\n", bare * 1e3, bareSamples);
  std::printf("demuxer, 1920-sample blocks %.3f ms  (%lld samples)\n", demux * 1e3, demuxSamples);
  std::printf("ratio demuxer / bare        %.3f  (goal <= 1.25)\n", demux / bare);
  return demuxSamples == bareSamples ? 0 : 2;
}

// Audio decoding and clip synthesis speed; also counts C++ allocations made inside DecodeFrame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dvformat/ClsDVaudio.h"
#include "dvsynth/DvSynth.h"

using kotessel::dvformat::ClsDVaudio;

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void DecodeFrame(benchmark::State& state) {
  dvsynth::ClipOptions options;
  options.system = state.range(0) ? dvsynth::TvSystem::k625_50 : dvsynth::TvSystem::k525_60;
  options.picture = dvsynth::PictureKind::StillPattern;
  const dvsynth::Clip clip = dvsynth::MakeClip(options, 5);
  ClsDVaudio dec;
  dec.Init(nullptr, 0, nullptr, 0);
  size_t i = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dec.DecodeFrame(clip.frame(i), clip.frameSize, nullptr, 0));
    i = (i + 1) % clip.frameCount();
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(clip.frameSize));
}
BENCHMARK(DecodeFrame)->Arg(0)->Arg(1)->ArgNames({"625_50"});

void SynthesizeFrame(benchmark::State& state) {
  dvsynth::ClipOptions options;
  options.picture = state.range(0) ? dvsynth::PictureKind::MovingPattern : dvsynth::PictureKind::StillPattern;
  dvsynth::Synthesizer synth(options);
  std::vector<uint8_t> frame(synth.frameSize());
  for (auto _ : state) benchmark::DoNotOptimize(synth.Encode(frame.data()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SynthesizeFrame)->Arg(0)->Arg(1)->ArgNames({"moving"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

#include "dvformat/AudioSamples.h"

#include <algorithm>

namespace kotessel::dvformat {

namespace {

bool KnownRate(int32_t rate) { return rate == 48000 || rate == 44100 || rate == 32000; }

// 525/60 runs at 30000/1001 frames per second.
constexpr int64_t kNtscNum = 1001;
constexpr int64_t kNtscDen = 30000;
// Cumulative counts of the locked 48 kHz sequence within one five-frame cycle.
constexpr int64_t kLocked48Cycle = 8008;
constexpr int64_t kLocked48Totals[5] = {0, 1600, 3202, 4804, 6406};

}  // namespace

int64_t NominalSampleTotal(bool is625, int32_t sampleRate, int64_t frames) {
  if (!KnownRate(sampleRate) || frames <= 0) return 0;
  if (is625) return frames * (sampleRate / 25);
  if (sampleRate == 48000) return (frames / 5) * kLocked48Cycle + kLocked48Totals[frames % 5];
  return frames * sampleRate * kNtscNum / kNtscDen;
}

int32_t NominalSamples(bool is625, int32_t sampleRate, int64_t framesBefore, int64_t samplesBefore) {
  if (!KnownRate(sampleRate)) return 0;
  if (is625) return sampleRate / 25;
  const int64_t low = sampleRate * kNtscNum / kNtscDen - 2;
  const int64_t high = (sampleRate * kNtscNum + kNtscDen - 1) / kNtscDen + 2;
  const int64_t wanted = NominalSampleTotal(false, sampleRate, std::max<int64_t>(framesBefore, 0) + 1) - samplesBefore;
  return static_cast<int32_t>(std::clamp(wanted, low, high));
}

}  // namespace kotessel::dvformat

#include "dvformat/TimeArithmetic.h"

#include <cmath>
#include <limits>

namespace kotessel::dvformat {

int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t TruncToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int32_t SaturateToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double FrameTimeMs(int64_t k, double frameRate) {
  if (!(frameRate > 0.0 && std::isfinite(frameRate))) return 0.0;
  return static_cast<double>(k) * 1000.0 / frameRate;
}

int64_t SamplesOfMs(int32_t sampleRate, double durationMs) {
  return TruncToInt64(sampleRate * durationMs / 1000.0 + 1e-10);
}

double SampleTimeMs(int64_t samplePos, int32_t sampleRate) {
  if (sampleRate <= 0) return 0.0;
  return static_cast<double>(samplePos) * 1000.0 / sampleRate;
}

}  // namespace kotessel::dvformat

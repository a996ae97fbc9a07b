// Milliseconds, samples and frames: the conversions the file object and the demuxer share. All
// times are double milliseconds.
#pragma once

#include <cstdint>

namespace kotessel::dvformat {

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int32_t TruncToInt32(double v);
int64_t TruncToInt64(double v);
int32_t SaturateToInt32(int64_t v);

// Start time of frame k. A rate that is not positive (an empty format) gives 0.
double FrameTimeMs(int64_t k, double frameRate);

// rate x D / 1000 + 1e-10 truncated toward zero, saturated: a duration that is the exact length of
// n samples yields n.
int64_t SamplesOfMs(int32_t sampleRate, double durationMs);

// Time of a sample position; 0 for a rate that is not positive.
double SampleTimeMs(int64_t samplePos, int32_t sampleRate);

}  // namespace kotessel::dvformat

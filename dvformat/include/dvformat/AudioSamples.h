// How many audio samples per channel DV frames carry when nothing else tells: the count a frame
// whose audio cannot be decoded stands for, so the frames after it keep their sample positions.
#pragma once

#include <cstdint>

namespace kotessel::dvformat {

// Samples per channel in the first `frames` frames of a stream. 625/50: rate / 25 a frame.
// 525/60 at 48 kHz: the locked five-frame sequence 1600, 1602, 1602, 1602, 1602 (8008 samples per
// five frames) that DV writers record; other 525/60 rates: frames x rate x 1001 / 30000, truncated.
// 0 for a rate that is not 48000, 44100 or 32000.
int64_t NominalSampleTotal(bool is625, int32_t sampleRate, int64_t frames);

// The count of the frame that follows `framesBefore` frames holding `samplesBefore` samples: the
// one that brings the running total back to the nominal total, kept within two samples of
// rate / frame rate. 625/50 always gives rate / 25 (1920, 1764 or 1280).
int32_t NominalSamples(bool is625, int32_t sampleRate, int64_t framesBefore, int64_t samplesBefore);

}  // namespace kotessel::dvformat

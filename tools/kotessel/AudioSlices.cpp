#include "AudioSlices.h"

#include <algorithm>

namespace kotessel::cli {

int64_t AudioSliceFrames(bool is625, int sampleRate) {
  if (is625) return 25;
  return sampleRate == 44100 ? 300 : 30;
}

int64_t NextAudioSliceStart(int64_t frame, int64_t sliceFrames) { return (frame / sliceFrames + 1) * sliceFrames; }

bool SliceJoinsExactly(bool is625, const SliceFrame& before, const std::vector<SliceFrame>& slice) {
  if (slice.empty()) return true;
  if (std::any_of(slice.begin(), slice.end(), [](const SliceFrame& f) { return f.emphasis; })) return false;
  if (!before.ownDecode() && !slice.front().ownDecode()) return false;
  if (!is625 && !std::all_of(slice.begin(), slice.end(), [](const SliceFrame& f) { return f.ownDecode(); }))
    return false;
  return true;
}

}  // namespace kotessel::cli

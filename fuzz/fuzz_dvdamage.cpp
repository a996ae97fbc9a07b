// The damage analysis of `check` on any bytes: a frame, a part of one or garbage, ending at an
// inaccessible page so that a read past its end faults. Its counts must add up, the block-level
// readings must agree with the frame's, and a second frame goes through the continuity tracker.
#include <cstdint>

#include "GuardedInput.h"
#include "dvmeta/FrameDamage.h"

namespace {

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckSums(const dvmeta::FrameDamage& d, const uint8_t* bytes, size_t size) {
  if (!d.readable) return;
  int blocks = 0, errors = 0, audio = 0;
  for (int v = 0; v < dvmeta::kStaValues; ++v) blocks += d.videoSta[v];
  for (int s = 0; s < d.sequences; ++s) {
    const auto& q = d.perSequence[s];
    errors += q.videoErrorBlocks;
    audio += q.audioErrorSamples;
    if (static_cast<size_t>(kotessel::dvformat::BlockOffset(s + 1, 0)) > size) continue;
    int sta = 0;
    for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) sta += dvmeta::VideoBlockSta(bytes, size, s, v) != 0;
    Require(sta == q.videoErrorBlocks);
    int samples = 0;
    const bool inUse = s < d.sequences / 2 || d.audioBits == 16 || d.audioChannelPairs == 2;
    for (int k = 0; k < kotessel::dvformat::kAudioBlocksPerSequence; ++k)
      samples += dvmeta::AudioBlockErrorSamples(bytes, size, s, k, d.audioBits);
    if (inUse) Require(samples == q.audioErrorSamples);
  }
  Require(errors == d.videoErrorBlocks);
  Require(audio == d.audioErrorSamplesTotal);
  Require(d.videoErrorBlocksEven <= d.videoErrorBlocks && d.videoUncorrectedBlocks <= d.videoErrorBlocks);
  if (size >= static_cast<size_t>(d.sequences) * kotessel::dvformat::kDifSequenceSize) {
    Require(blocks == d.videoBlocks);
    Require(d.videoFullyConcealed == (d.videoErrorBlocks == d.videoBlocks));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kotessel::fuzz::GuardedInput input(2 * 144000);
  if (size > 2 * 144000) return 0;
  const uint8_t* bytes = input.place(data, size);
  const dvmeta::FrameDamage first = dvmeta::AnalyseFrame(bytes, size, 0, 0);
  CheckSums(first, bytes, size);
  // The same bytes from the second half on, as a frame that follows.
  const size_t half = size / 2;
  const dvmeta::FrameDamage second = dvmeta::AnalyseFrame(bytes + half, size - half, 1, half);
  CheckSums(second, bytes + half, size - half);
  dvmeta::DamageTracker tracker;
  Require(tracker.Add(first).newRun);
  tracker.Add(second);
  Require(!tracker.runs().empty() && tracker.runs().front().firstFrame == 0);
  int64_t frames = 0;
  for (const auto& r : tracker.runs()) frames += r.frames;
  Require(frames == 2);
  return 0;
}

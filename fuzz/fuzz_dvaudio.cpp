// DV frames through the audio decoder. Long inputs are whole frames of any bytes and length;
// short inputs are edits of the packs that libdv trusts (header, VAUX, AAUX) in a clean frame of
// either system and any rate, which reaches the pack arithmetic far more often than random bytes
// in 144000. The frame ends at a guard page, and the decoded PCM must lie inside the decoder's
// buffer (every byte of it is read).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GuardedInput.h"
#include "dvformat/ClsDVaudio.h"
#include "dvsynth/DvSynth.h"

using kotessel::dvformat::ClsDVaudio;

namespace {

constexpr size_t kEditInputLimit = 4096;

struct BaseFrames {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::vector<size_t>> spots;  // editable byte offsets of each frame
};

BaseFrames makeBases() {
  BaseFrames b;
  for (auto system : {dvsynth::TvSystem::k625_50, dvsynth::TvSystem::k525_60}) {
    for (int rate : {48000, 44100, 32000}) {
      dvsynth::ClipOptions options;
      options.system = system;
      options.picture = dvsynth::PictureKind::StillPattern;
      options.audio = dvsynth::AudioKind::Counter;
      options.sampleRate = rate;
      options.displaySelect = 2;
      const dvsynth::Clip clip = dvsynth::MakeClip(options, 1);
      b.frames.emplace_back(clip.frame(0), clip.frame(0) + clip.frameSize);
      std::vector<size_t> spots;
      const size_t sequences = clip.frameSize / 12000;
      for (size_t s = 0; s < sequences; ++s) {
        const size_t seq = s * 12000;
        for (size_t i = 0; i < 8; ++i) spots.push_back(seq + i);            // header block
        for (size_t i = 3; i < 80; ++i) spots.push_back(seq + 3 * 80 + i);  // first VAUX block
        for (size_t k = 0; k < 9; ++k)
          for (size_t i = 0; i < 8; ++i) spots.push_back(seq + (6 + 16 * k) * 80 + i);  // AAUX packs
      }
      b.spots.push_back(std::move(spots));
    }
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ClsDVaudio* decoder = [] {
    auto* d = new ClsDVaudio;
    if (!d->Init(nullptr, 0, nullptr, 0)) std::abort();
    return d;
  }();
  static const BaseFrames bases = makeBases();
  static kotessel::fuzz::GuardedInput input(160000);
  static std::vector<uint8_t> edited;
  if (size > 160000) return 0;

  const uint8_t* frame;
  size_t frameSize = size;
  if (size >= 1 && size < kEditInputLimit) {
    // data[0]: base frame and how much of it is given; then (offset index, value) triples.
    const size_t which = data[0] % bases.frames.size();
    edited = bases.frames[which];
    const auto& spots = bases.spots[which];
    for (size_t i = 1; i + 2 < size; i += 3) edited[spots[(data[i] | data[i + 1] << 8) % spots.size()]] = data[i + 2];
    frameSize = (data[0] & 0x80) ? edited.size() - (data[0] & 0x40 ? 1 : edited.size() / 2) : edited.size();
    frame = input.place(edited.data(), frameSize);
  } else {
    frame = input.place(data, size);
  }

  const int ok = decoder->DecodeFrame(frame, static_cast<int32_t>(frameSize), nullptr, 0);
  if (decoder->pcmBytes < 0 || decoder->pcmBytes > 7776) std::abort();
  if (decoder->pcmBytes != decoder->samplesThisFrame * decoder->channels * 2) std::abort();
  if (ok) {
    if (decoder->sampleRate != 48000 && decoder->sampleRate != 44100 && decoder->sampleRate != 32000) std::abort();
    volatile int sum = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(decoder->pcmBuffer);
    for (int i = 0; i < decoder->pcmBytes; ++i) sum += bytes[i];
  }
  return 0;
}

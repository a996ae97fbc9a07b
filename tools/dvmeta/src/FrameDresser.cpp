#include "dvmeta/FrameDresser.h"

#include <stdexcept>

#include "dvformat/DVFrame.h"
#include "dvmeta/FrameStamp.h"

namespace dvmeta {

FrameDresser::FrameDresser(bool is625, const Timecode& start, const RecordingTime& recorded, SoundSource* sound)
    : is625_(is625), start_(start), recordedSeconds_(ToSeconds(recorded)), sound_(sound) {
  if (sound_) encoder_ = std::make_unique<AudioEncoder>(is625, sound_->sampleRate());
}

void FrameDresser::Dress(uint8_t* frame, size_t size) {
  const size_t expected = is625_ ? kotessel::dvformat::kFrameSize625 : kotessel::dvformat::kFrameSize525;
  if (size < expected || kotessel::dvformat::IsDsf625(frame[3]) != is625_)
    throw std::runtime_error("the encoder gave a frame of the other system");
  if (sound_) {
    const int samples = SamplesInFrame(is625_, sound_->sampleRate(), frames_);
    pcm_.clear();
    const size_t got = sound_->Read(static_cast<size_t>(samples), &pcm_);
    padded_ += static_cast<uint64_t>(samples) - got;
    pcm_.resize(static_cast<size_t>(samples) * 2, 0);
    encoder_->Encode(frame, pcm_.data(), samples);
  }
  WriteTimecode(frame, size, AdvanceTimecode(start_, is625_, frames_));
  WriteRecordingTime(frame, size, FromSeconds(recordedSeconds_ + SecondsAfterFrames(is625_, frames_)));
  ++frames_;
}

uint64_t FrameDresser::UnusedSamples() {
  if (!sound_) return 0;
  uint64_t unused = 0;
  std::vector<int16_t> scratch;
  while (true) {
    scratch.clear();
    const size_t got = sound_->Read(16384, &scratch);
    if (got == 0) break;
    unused += got;
  }
  return unused;
}

}  // namespace dvmeta

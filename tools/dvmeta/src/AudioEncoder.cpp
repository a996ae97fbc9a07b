#include "dvmeta/AudioEncoder.h"

#include <algorithm>
#include <stdexcept>

#include "dvformat/DVFrame.h"
#include "dvmeta/LibDv.h"

namespace dvmeta {

int SamplesInFrame(bool is625, int sampleRate, int64_t frameIndex) {
  if (sampleRate != 48000 && sampleRate != 44100 && sampleRate != 32000) return 0;
  // libdv's calculator gives 1919 in every 25th 625/50 frame at 48 kHz; DV locks that case at 1920.
  if (is625) return sampleRate / 25;
  dv_encoder_t calc{};
  calc.isPAL = 0;
  return LibDv::get().calculateSamples(&calc, sampleRate, static_cast<int>(frameIndex));
}

AudioEncoder::AudioEncoder(bool is625, int sampleRate) : sampleRate_(sampleRate) {
  encoder_ = LibDv::get().encoderNew(0, 0, 0);
  if (!encoder_) throw std::runtime_error("libdv: no encoder");
  encoder_->isPAL = is625;
  // libdv's audio encoder reads DV_AUDIO_MAX_SAMPLES values of every channel.
  channel_[0].assign(kotessel::dvformat::kMaxAudioSamples, 0);
  channel_[1].assign(kotessel::dvformat::kMaxAudioSamples, 0);
}

AudioEncoder::~AudioEncoder() { LibDv::get().encoderFree(encoder_); }

void AudioEncoder::Encode(uint8_t* frame, const int16_t* stereo, int samples) {
  samples = std::clamp(samples, 0, kotessel::dvformat::kMaxAudioSamples);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < samples; ++i) channel_[c][i] = std::max<int16_t>(stereo[2 * i + c], -32767);
    std::fill(channel_[c].begin() + samples, channel_[c].end(), 0);
  }
  int16_t* channels[4] = {channel_[0].data(), channel_[1].data(), nullptr, nullptr};
  encoder_->samples_this_frame = samples;
  if (LibDv::get().encodeFullAudio(encoder_, channels, 2, sampleRate_, frame) != 0)
    throw std::runtime_error("libdv could not encode the audio");
}

}  // namespace dvmeta

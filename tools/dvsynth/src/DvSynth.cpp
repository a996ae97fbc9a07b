#include "dvsynth/DvSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "dvformat/DVFrame.h"
#include "dvmeta/AudioEncoder.h"
#include "dvmeta/FrameStamp.h"
#include "dvmeta/LibDv.h"
#include "dvmeta/PackLayout.h"

namespace dvsynth {
namespace {

using namespace kotessel::dvformat;

int RateColumn(int sampleRate) {
  switch (sampleRate) {
    case 48000: return 0;
    case 44100: return 1;
    case 32000: return 2;
    default: return -1;
  }
}

// Per-channel sample limits of IEC 61834, by system (525/60, 625/50) and rate column.
constexpr int kMaxSamples[2][3] = {{1620, 1489, 1080}, {1944, 1786, 1296}};

int SystemRow(TvSystem system) { return system == TvSystem::k625_50 ? 1 : 0; }

// Walks the packs of every VAUX block of the frame.
template <typename F>
void ForEachVauxPack(uint8_t* frame, int frameSize, F&& f) {
  const int sequences = SequencesForFrameSize(frameSize);
  for (int s = 0; s < sequences; ++s)
    for (int b = 0; b < kVauxBlocks; ++b) {
      uint8_t* block = frame + BlockOffset(s, kFirstVauxBlock + b);
      for (int p = 0; p < kPacksPerVauxBlock; ++p) f(block + kDifIdSize + p * kPackSize);
    }
}

// Walks the AAUX pack at the start of every audio block.
template <typename F>
void ForEachAauxPack(uint8_t* frame, int frameSize, F&& f) {
  const int sequences = SequencesForFrameSize(frameSize);
  for (int s = 0; s < sequences; ++s)
    for (int k = 0; k < kAudioBlocksPerSequence; ++k) f(frame + BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize);
}

int16_t Storable(int v) {
  v = std::clamp(v, -32768, 32767);
  return static_cast<int16_t>(v == -32768 ? -32767 : v);
}

// libdv numbers the subcode blocks from a counter shared by the whole process; number them from
// the frame index instead, so a frame's bytes do not depend on what was encoded before it.
void NumberSubcodeBlocks(uint8_t* frame, int frameSize, int frameIndex) {
  const int sequences = SequencesForFrameSize(frameSize);
  for (int s = 0; s < sequences; ++s) {
    const int count = ((frameIndex * sequences + s) * 0x20) & 0xFFF;
    uint8_t* first = frame + BlockOffset(s, kFirstSubcodeBlock);
    uint8_t* second = first + kDifBlockSize;
    first[3] = static_cast<uint8_t>((first[3] & 0x80) | (count >> 8));
    first[4] = static_cast<uint8_t>(count);
    second[3] = static_cast<uint8_t>((second[3] & 0x80) | (count >> 8));
    second[4] = static_cast<uint8_t>(count + 6);
  }
}

}  // namespace

int FrameSize(TvSystem system) { return system == TvSystem::k625_50 ? kFrameSize625 : kFrameSize525; }
int Height(TvSystem system) { return system == TvSystem::k625_50 ? kHeight625 : kHeight525; }

int MinSamples(TvSystem system, int sampleRate) {
  return kotessel::dvformat::MinAudioSamples(system == TvSystem::k625_50, sampleRate);
}

int MaxSamples(TvSystem system, int sampleRate) {
  const int col = RateColumn(sampleRate);
  return col < 0 ? 0 : kMaxSamples[SystemRow(system)][col];
}

int SamplesInFrame(TvSystem system, int sampleRate, int frameIndex) {
  return dvmeta::SamplesInFrame(system == TvSystem::k625_50, sampleRate, frameIndex);
}

Synthesizer::Synthesizer(ClipOptions options) : options_(std::move(options)), frame_(options_.firstFrame) {
  if (options_.displaySelect != kNoVauxSourceControl && (options_.displaySelect < 0 || options_.displaySelect > 7))
    throw std::invalid_argument("display-select code must be 0..7");
  if (options_.audio != AudioKind::None) {
    if (RateColumn(options_.sampleRate) < 0) throw std::invalid_argument("sample rate must be 48000, 44100 or 32000");
    for (int n : options_.sampleCounts)
      if (n < MinSamples(options_.system, options_.sampleRate) || n > MaxSamples(options_.system, options_.sampleRate))
        throw std::invalid_argument("sample count outside the system's limits");
  }
  if ((options_.picture == PictureKind::Rgb24 || options_.picture == PictureKind::Yuy2) && options_.pixels == nullptr)
    throw std::invalid_argument("picture pixels missing");
  encoder_ = dvmeta::LibDv::get().encoderNew(0, 0, 0);
  if (encoder_ == nullptr) throw std::runtime_error("libdv encoder");
  encoder_->isPAL = options_.system == TvSystem::k625_50;
  encoder_->is16x9 = 0;
  encoder_->vlc_encode_passes = 1;  // picture quality does not matter here, speed does
  encoder_->static_qno = 0;
  encoder_->force_dct = DV_DCT_AUTO;
  // libdv's audio encoder reads DV_AUDIO_MAX_SAMPLES values of every channel.
  channel_[0].assign(kMaxAudioSamples, 0);
  channel_[1].assign(kMaxAudioSamples, 0);
}

Synthesizer::~Synthesizer() {
  if (encoder_ != nullptr) dvmeta::LibDv::get().encoderFree(encoder_);
}

void Synthesizer::MakePicture(int frameIndex) {
  const int h = Height(options_.system);
  picture_.resize(static_cast<size_t>(kWidth) * h * 3);
  static constexpr uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                         {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const int shift = frameIndex * 8;
  const int boxX = (frameIndex * 16) % (kWidth - 64);
  const int boxY = h / 2 - 32;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = picture_.data() + static_cast<size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x) {
      const bool inBox = x >= boxX && x < boxX + 64 && y >= boxY && y < boxY + 64;
      const uint8_t* c = bars[((x + shift) / 90) % 8];
      row[x * 3 + 0] = inBox ? 128 : c[0];
      row[x * 3 + 1] = inBox ? static_cast<uint8_t>(y * 2) : c[1];
      row[x * 3 + 2] = inBox ? static_cast<uint8_t>(x / 3) : c[2];
    }
  }
}

int Synthesizer::SampleCount(int frameIndex) const {
  if (!options_.sampleCounts.empty()) {
    const size_t n = options_.sampleCounts.size();
    const int rel = frameIndex - options_.firstFrame;
    return options_.sampleCounts[static_cast<size_t>(rel) % n];
  }
  return SamplesInFrame(options_.system, options_.sampleRate, frameIndex);
}

void Synthesizer::FillAudio(int count) {
  constexpr double kTwoPi = 6.283185307179586;
  for (int i = 0; i < count; ++i) {
    const int64_t n = nextSample_ + i;
    int l = 0;
    int r = 0;
    switch (options_.audio) {
      case AudioKind::Tone:
        l = static_cast<int>(
            std::lrint(options_.toneAmplitude * std::sin(kTwoPi * options_.toneHz[0] * n / options_.sampleRate)));
        r = static_cast<int>(
            std::lrint(options_.toneAmplitude * std::sin(kTwoPi * options_.toneHz[1] * n / options_.sampleRate)));
        break;
      case AudioKind::Counter:
        l = static_cast<int>(n % 65535) - 32767;
        r = 32767 - static_cast<int>((n * 7) % 65535);
        break;
      case AudioKind::Supplied:
        if (static_cast<size_t>(2 * n + 1) < options_.pcm.size()) {
          l = options_.pcm[2 * n];
          r = options_.pcm[2 * n + 1];
        }
        break;
      case AudioKind::None: break;
    }
    channel_[0][i] = Storable(l);
    channel_[1][i] = Storable(r);
  }
  std::fill(channel_[0].begin() + count, channel_[0].end(), 0);
  std::fill(channel_[1].begin() + count, channel_[1].end(), 0);
}

int Synthesizer::Encode(uint8_t* out, std::vector<int16_t>* pcm) {
  const int size = frameSize();
  const int index = frame_++;
  const bool still = options_.picture != PictureKind::MovingPattern;
  if (!still || stillVideo_.empty()) {
    uint8_t* in[3] = {};
    dv_color_space_t space = e_dv_color_rgb;
    switch (options_.picture) {
      case PictureKind::MovingPattern:
        MakePicture(index);
        in[0] = picture_.data();
        break;
      case PictureKind::StillPattern:
        MakePicture(options_.firstFrame);
        in[0] = picture_.data();
        break;
      case PictureKind::Rgb24: in[0] = const_cast<uint8_t*>(options_.pixels); break;
      case PictureKind::Yuy2:
        in[0] = const_cast<uint8_t*>(options_.pixels);
        space = e_dv_color_yuv;
        break;
    }
    std::memset(out, 0, size);
    if (dvmeta::LibDv::get().encodeFullFrame(encoder_, in, space, out) < 0)
      throw std::runtime_error("libdv could not encode the picture");
    if (still) stillVideo_.assign(out, out + size);
  } else {
    std::memcpy(out, stillVideo_.data(), size);
  }

  // libdv's own timecode and date packs are not kept: its frame count jumps at every second.
  time_t when = 0;
  dvmeta::LibDv::get().encodeMetadata(out, encoder_->isPAL, 0, &when, index);
  NumberSubcodeBlocks(out, size, index);
  if (options_.displaySelect == kNoVauxSourceControl)
    RemoveVauxPacks(out, size, kPackVauxSourceControl);
  else
    SetDisplaySelect(out, size, options_.displaySelect);

  const bool is625 = options_.system == TvSystem::k625_50;
  dvmeta::WriteTimecode(out, size, dvmeta::AdvanceTimecode(options_.timecode, is625, index));
  const dvmeta::RecordingTime recorded =
      dvmeta::FromSeconds(dvmeta::ToSeconds(options_.recorded) + dvmeta::SecondsAfterFrames(is625, index));

  if (options_.audio == AudioKind::None) {
    dvmeta::WriteRecordingTime(out, size, recorded);
    return 0;
  }
  const int count = SampleCount(index);
  FillAudio(count);
  int16_t* channels[4] = {channel_[0].data(), channel_[1].data(), nullptr, nullptr};
  encoder_->samples_this_frame = count;
  if (dvmeta::LibDv::get().encodeFullAudio(encoder_, channels, 2, options_.sampleRate, out) != 0)
    throw std::runtime_error("libdv could not encode the audio");
  dvmeta::WriteRecordingTime(out, size, recorded);
  nextSample_ += count;
  if (pcm != nullptr)
    for (int i = 0; i < count; ++i) {
      pcm->push_back(channel_[0][i]);
      pcm->push_back(channel_[1][i]);
    }
  return count;
}

std::vector<int16_t> Clip::framePcm(size_t i) const {
  const auto begin = pcm.begin() + static_cast<std::ptrdiff_t>(pcmOffset[i]);
  return std::vector<int16_t>(begin, begin + 2 * samples[i]);
}

Clip MakeClip(const ClipOptions& options, int frames) {
  Synthesizer synth(options);
  Clip clip;
  clip.system = options.system;
  clip.frameSize = synth.frameSize();
  clip.bytes.resize(static_cast<size_t>(frames) * clip.frameSize);
  for (int i = 0; i < frames; ++i) {
    clip.pcmOffset.push_back(clip.pcm.size());
    clip.samples.push_back(synth.Encode(clip.frame(i), &clip.pcm));
  }
  return clip;
}

bool WriteClip(const Clip& clip, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  if (!clip.bytes.empty() && std::fwrite(clip.bytes.data(), 1, clip.bytes.size(), f.get()) != clip.bytes.size())
    return false;
  return std::fclose(f.release()) == 0;
}

Clip WriteClipFile(const ClipOptions& options, int frames, const std::string& path) {
  Synthesizer synth(options);
  Clip clip;
  clip.system = options.system;
  clip.frameSize = synth.frameSize();
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) throw std::runtime_error("cannot create " + path);
  std::vector<uint8_t> frame(clip.frameSize);
  for (int i = 0; i < frames; ++i) {
    clip.pcmOffset.push_back(clip.pcm.size());
    clip.samples.push_back(synth.Encode(frame.data(), &clip.pcm));
    if (std::fwrite(frame.data(), 1, frame.size(), f.get()) != frame.size())
      throw std::runtime_error("cannot write " + path);
  }
  if (std::fclose(f.release()) != 0) throw std::runtime_error("cannot write " + path);
  return clip;
}

void ZeroAauxPacks(uint8_t* frame, int frameSize) {
  ForEachAauxPack(frame, frameSize, [](uint8_t* pack) { std::memset(pack, 0, kPackSize); });
}

void SetAauxSampleField(uint8_t* frame, int frameSize, int field) {
  ForEachAauxPack(frame, frameSize, [field](uint8_t* pack) {
    if (pack[0] == kPackAauxSource) pack[1] = static_cast<uint8_t>((pack[1] & 0xC0) | (field & 0x3F));
  });
}

bool SetAauxSampleCount(uint8_t* frame, int frameSize, int count) {
  const uint8_t* pack = frame + kAauxSourcePackOffset;
  if (pack[0] != kPackAauxSource) return false;
  const int smp = (pack[4] >> 3) & 0x07;
  if (smp > 2) return false;
  const TvSystem system = (pack[3] & 0x20) ? TvSystem::k625_50 : TvSystem::k525_60;
  static constexpr int rates[3] = {48000, 44100, 32000};
  const int field = count - MinSamples(system, rates[smp]);
  if (field < 0 || field > 0x3F) return false;
  SetAauxSampleField(frame, frameSize, field);
  return true;
}

void SetAauxFrequencyCode(uint8_t* frame, int frameSize, int code) {
  ForEachAauxPack(frame, frameSize, [code](uint8_t* pack) {
    if (pack[0] == kPackAauxSource) pack[4] = static_cast<uint8_t>((pack[4] & ~0x38) | ((code & 0x07) << 3));
  });
}

void SetAauxEmphasis(uint8_t* frame, int frameSize, bool on) {
  ForEachAauxPack(frame, frameSize, [on](uint8_t* pack) {
    if (pack[0] != kPackAauxSource) return;
    // EF clear is emphasis on; TC set names the 50/15 us time constant.
    pack[kAauxEmphasisByte] = static_cast<uint8_t>(on ? (pack[kAauxEmphasisByte] & ~kAauxEmphasisOffBit) | 0x40
                                                      : pack[kAauxEmphasisByte] | kAauxEmphasisOffBit);
  });
}

void SetTwelveBitAudio(uint8_t* frame, int frameSize, bool secondPair) {
  ForEachAauxPack(frame, frameSize, [](uint8_t* pack) {
    if (pack[0] == kPackAauxSource) pack[4] = static_cast<uint8_t>((pack[4] & ~0x07) | 0x01);  // QU: 12 bits
  });
  const int sequences = SequencesForFrameSize(frameSize);
  for (int s = 0; s < sequences; ++s) {
    const int pair = s < sequences / 2 ? 0 : 1;
    for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
      uint8_t* data = frame + BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize + kPackSize;
      for (int g = 0; g < 24; ++g) {
        const int n = ((s % (sequences / 2)) * kAudioBlocksPerSequence + k) * 24 + g;
        // Codes -2000..1999 on both sides of every segment of the nonlinear scale.
        int left = (n * 37 + pair * 500) % 4000 - 2000;
        int right = (n * 53 + 1000 + pair * 700) % 4000 - 2000;
        if (pair == 1 && !secondPair) left = right = 0;
        const unsigned l = static_cast<unsigned>(left) & 0xFFF, r = static_cast<unsigned>(right) & 0xFFF;
        data[3 * g] = static_cast<uint8_t>(l >> 4);
        data[3 * g + 1] = static_cast<uint8_t>(r >> 4);
        data[3 * g + 2] = static_cast<uint8_t>(((l & 0x0F) << 4) | (r & 0x0F));
      }
    }
  }
}

void SetDisplaySelect(uint8_t* frame, int frameSize, int code) {
  ForEachVauxPack(frame, frameSize, [code](uint8_t* pack) {
    if (pack[0] == kPackVauxSourceControl)
      pack[kDisplaySelectByte] =
          static_cast<uint8_t>((pack[kDisplaySelectByte] & ~kDisplaySelectMask) | (code & kDisplaySelectMask));
  });
}

void SetRecordingStart(uint8_t* frame, int frameSize, bool start) {
  ForEachVauxPack(frame, frameSize, [start](uint8_t* pack) {
    if (pack[0] == kPackVauxSourceControl)
      pack[kRecStartByte] =
          static_cast<uint8_t>(start ? pack[kRecStartByte] & ~kRecStartBit : pack[kRecStartByte] | kRecStartBit);
  });
}

void RemoveVauxPacks(uint8_t* frame, int frameSize, uint8_t packHeader) {
  ForEachVauxPack(frame, frameSize, [packHeader](uint8_t* pack) {
    if (packHeader == kPackNone || pack[0] == packHeader) std::memset(pack, kPackNone, kPackSize);
  });
}

void RemoveSubcodePacks(uint8_t* frame, int frameSize) {
  const int sequences = SequencesForFrameSize(frameSize);
  for (int s = 0; s < sequences; ++s)
    for (int i = 0; i < dvmeta::kSyncBlocksPerSequence; ++i)
      std::memset(frame + dvmeta::SyncBlockPackOffset(s, i), kPackNone, kPackSize);
}

void ZeroHeader(uint8_t* frame) { std::memset(frame, 0, kDifBlockSize); }

void MarkVideoBlockDamaged(uint8_t* frame, int sequence, int block, int sta) {
  uint8_t* b = frame + kotessel::dvformat::BlockOffset(sequence, block);
  b[kotessel::dvformat::kDifIdSize] = static_cast<uint8_t>((b[kotessel::dvformat::kDifIdSize] & 0x0F) | (sta << 4));
  std::memset(b + kotessel::dvformat::kDifIdSize + 1, 0x55, kDifBlockSize - kotessel::dvformat::kDifIdSize - 1);
}

void PutAudioErrorCodes(uint8_t* frame, int sequence, int k) {
  uint8_t* data = frame + kotessel::dvformat::BlockOffset(sequence, kotessel::dvformat::AudioBlockIndex(k)) +
                  kotessel::dvformat::kDifIdSize + kotessel::dvformat::kPackSize;
  for (int i = 0; i + 1 < kDifBlockSize - kotessel::dvformat::kDifIdSize - kotessel::dvformat::kPackSize; i += 2) {
    data[i] = 0x80;
    data[i + 1] = 0x00;
  }
}

std::vector<uint8_t> CutShort(const uint8_t* frame, size_t keep) { return std::vector<uint8_t>(frame, frame + keep); }

}  // namespace dvsynth

#include "dvmeta/FrameInfo.h"

#include <algorithm>

#include "dvformat/DVFrame.h"
#include "dvmeta/PackLayout.h"

namespace dvmeta {

namespace {

using namespace kotessel::dvformat;

constexpr uint8_t kAudioModeNone = 0x0F;

// The packs of one area of the frame, in the order they are stored, bounded by `size`.
class PackWalker {
 public:
  PackWalker(const uint8_t* data, size_t size, int sequences) : data_(data), size_(size), sequences_(sequences) {}

  template <typename F>
  void Subcode(F&& f) const {
    for (int s = 0; s < sequences_; ++s)
      for (int i = 0; i < kSyncBlocksPerSequence; ++i)
        if (Visit(SyncBlockPackOffset(s, i), f)) return;
  }
  template <typename F>
  void Vaux(F&& f) const {
    for (int s = 0; s < sequences_; ++s)
      for (int b = 0; b < kVauxBlocks; ++b)
        for (int p = 0; p < kPacksPerVauxBlock; ++p)
          if (Visit(BlockOffset(s, kFirstVauxBlock + b) + kDifIdSize + p * kPackSize, f)) return;
  }
  // Audio blocks of sequences [first, last).
  template <typename F>
  void Aaux(int first, int last, F&& f) const {
    for (int s = first; s < last; ++s)
      for (int k = 0; k < kAudioBlocksPerSequence; ++k)
        if (Visit(BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize, f)) return;
  }

 private:
  // f returns true to stop the walk.
  template <typename F>
  bool Visit(size_t offset, F& f) const {
    return offset + kPackSize <= size_ && f(data_ + offset);
  }

  const uint8_t* data_;
  size_t size_;
  int sequences_;
};

// The first valid date and the first valid time of one area, as one recording time.
template <typename Walk>
std::optional<RecordingTime> FindRecorded(Walk&& walk) {
  std::optional<RecordingDate> date;
  std::optional<RecordingClock> clock;
  walk([&](const uint8_t* pack) {
    if (!date) date = DecodeDatePack(pack);
    if (!clock) clock = DecodeTimePack(pack);
    return date && clock;
  });
  if (!date || !clock) return std::nullopt;
  return RecordingTime{date->year, date->month, date->day, clock->hour, clock->minute, clock->second};
}

std::optional<AudioSource> DecodeAudioSource(const uint8_t* pack, bool is625) {
  if (pack[0] != kPackAauxSource) return std::nullopt;
  AudioSource a;
  a.locked = (pack[1] & 0x80) == 0;
  static constexpr int rates[8] = {48000, 44100, 32000, 0, 0, 0, 0, 0};
  a.sampleRate = rates[(pack[4] >> 3) & 0x07];
  switch (pack[4] & 0x07) {
    case 0: a.bits = 16; break;
    case 1: a.bits = 12; break;
    case 2: a.bits = 20; break;
    default: break;
  }
  a.channelsPerBlock = ((pack[2] >> 5) & 0x03) == 1 ? 2 : 1;
  const int least = MinAudioSamples(is625, a.sampleRate);
  a.samples = least > 0 ? least + (pack[1] & kAauxSampleCountMask) : 0;
  a.emphasis = (pack[kAauxEmphasisByte] & kAauxEmphasisOffBit) == 0;
  return a;
}

}  // namespace

const char* FrameInfo::sampling() const { return is625 && apt == 0 ? "4:2:0" : "4:1:1"; }

bool FrameInfo::wide() const {
  // 2 is full 16:9; 7 means the same in IEC 61834 tracks, and is reserved elsewhere.
  return displaySelect && (*displaySelect == 2 || (*displaySelect == 7 && apt == 0));
}

std::optional<std::string> FrameInfo::sampleAspect() const {
  if (!displaySelect) return std::nullopt;
  if (is625) return wide() ? "64:45" : "16:15";
  return wide() ? "32:27" : "8:9";
}

FrameInfo ParseFrame(const uint8_t* data, size_t size) {
  FrameInfo info;
  if (data == nullptr || size < static_cast<size_t>(kSignatureSize) + 1) return info;
  info.is625 = FrameIs625(data, size);
  info.apt = data[4] & 0x07;
  const int sequences = info.is625 ? kSequences625 : kSequences525;
  const PackWalker walk(data, std::min(size, static_cast<size_t>(info.is625 ? kFrameSize625 : kFrameSize525)),
                        sequences);

  walk.Subcode([&](const uint8_t* pack) { return (info.timecode = DecodeTimecodePack(pack, info.is625)).has_value(); });

  info.recorded = FindRecorded([&](auto f) { walk.Vaux(f); });
  if (!info.recorded) info.recorded = FindRecorded([&](auto f) { walk.Aaux(0, sequences, f); });
  if (!info.recorded) info.recorded = FindRecorded([&](auto f) { walk.Subcode(f); });

  walk.Vaux([&](const uint8_t* pack) {
    if (pack[0] != kPackVauxSourceControl) return false;
    info.displaySelect = pack[kDisplaySelectByte] & kDisplaySelectMask;
    info.recordingStart = (pack[kRecStartByte] & kRecStartBit) == 0;
    return true;
  });
  // VAUX speaks for the recording; AAUX only in a frame without a VAUX source control pack.
  if (!info.recordingStart)
    walk.Aaux(0, sequences, [&](const uint8_t* pack) {
      if (pack[0] != kPackAauxSourceControl) return false;
      info.recordingStart = (pack[kRecStartByte] & kRecStartBit) == 0;
      return true;
    });

  // Each half of the sequences is one audio block with its own source pack.
  walk.Aaux(0, sequences / 2,
            [&](const uint8_t* pack) { return (info.audio = DecodeAudioSource(pack, info.is625)).has_value(); });
  bool secondCarries = false;
  walk.Aaux(sequences / 2, sequences, [&](const uint8_t* pack) {
    if (pack[0] != kPackAauxSource) return false;
    secondCarries = (pack[2] & 0x0F) != kAudioModeNone;
    return true;
  });
  if (info.audio) info.audio->channelPairs = info.audio->channelsPerBlock == 2 && secondCarries ? 2 : 1;
  return info;
}

}  // namespace dvmeta

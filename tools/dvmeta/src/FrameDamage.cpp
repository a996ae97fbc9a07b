#include "dvmeta/FrameDamage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dvmeta/PackLayout.h"

namespace dvmeta {

namespace {

using namespace kotessel::dvformat;

constexpr int kSectionHeader = 0, kSectionSubcode = 1, kSectionVaux = 2, kSectionAudio = 3, kSectionVideo = 4;

// Section type and block number the block at `index` (0..149) of a sequence must carry.
struct BlockRole {
  int section, number;
};
constexpr BlockRole RoleOf(int index) {
  if (index == kHeaderBlock) return {kSectionHeader, 0};
  if (index < kFirstVauxBlock) return {kSectionSubcode, index - kFirstSubcodeBlock};
  if (index < AudioBlockIndex(0)) return {kSectionVaux, index - kFirstVauxBlock};
  const int rest = index - AudioBlockIndex(0);
  if (rest % 16 == 0) return {kSectionAudio, rest / 16};
  return {kSectionVideo, rest - rest / 16 - 1};
}
static_assert(RoleOf(7).section == kSectionVideo && RoleOf(7).number == 0 && RoleOf(149).number == 134 &&
              RoleOf(22).section == kSectionAudio && RoleOf(22).number == 1);

constexpr std::array<BlockRole, kDifBlocksPerSequence> MakeRoles() {
  std::array<BlockRole, kDifBlocksPerSequence> roles{};
  for (int i = 0; i < kDifBlocksPerSequence; ++i) roles[i] = RoleOf(i);
  return roles;
}
constexpr auto kRoles = MakeRoles();

// The first three ID bytes as one word: section type (high three bits of byte 0), sequence
// (high nibble of byte 1) and block number (byte 2); the rest of those bytes is not compared.
constexpr uint32_t kBlockIdMask = 0x00FFF0E0;
uint32_t IdWord(const uint8_t* block) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;  // one load, byte 3 (the STA of a video block) masked off by the caller
    std::memcpy(&word, block, sizeof word);
    return word;
  }
  return static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 | static_cast<uint32_t>(block[2]) << 16;
}
constexpr uint32_t ExpectedId(const BlockRole& role, int sequence) {
  return static_cast<uint32_t>(role.section) << 5 | static_cast<uint32_t>(sequence) << 12 |
         static_cast<uint32_t>(role.number) << 16;
}

bool BlockIdMatches(const uint8_t* block, int sequence, const BlockRole& role) {
  return (IdWord(block) & kBlockIdMask) == ExpectedId(role, sequence);
}

int CountErrorSlots(const uint8_t* block, int bits) {
  const uint8_t* p = block + kAudioSampleBytesAt;
  int n = 0;
  if (bits == 12) {
    // Three bytes hold two samples: the high eight bits of each, then both low nibbles.
    constexpr uint8_t kHigh = kAudioError12 >> 4, kLow = kAudioError12 & 0x0F;
    for (int i = 0; i < kAudio12SlotsPerBlock / 2; ++i, p += 3) {
      n += (p[0] == kHigh && (p[2] >> 4) == kLow) ? 1 : 0;
      n += (p[1] == kHigh && (p[2] & 0x0F) == kLow) ? 1 : 0;
    }
  } else {
    // Four slots a 64-bit word: a slot holds the code when its lane of word ^ code is zero. Adding
    // 0x7FFF to a lane's low fifteen bits sets its top bit unless they are all zero, without a carry
    // into the next lane.
    constexpr uint8_t kCode[8] = {kAudioError16 >> 8, kAudioError16 & 0xFF, kAudioError16 >> 8, kAudioError16 & 0xFF,
                                  kAudioError16 >> 8, kAudioError16 & 0xFF, kAudioError16 >> 8, kAudioError16 & 0xFF};
    uint64_t code;
    std::memcpy(&code, kCode, sizeof code);  // big-endian slots, in the machine's own order
    constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull, kTop = ~kLow15;
    static_assert(kAudio16SlotsPerBlock % 4 == 0);
    for (int i = 0; i < kAudio16SlotsPerBlock / 4; ++i) {
      uint64_t word;
      std::memcpy(&word, p + 8 * i, sizeof word);
      const uint64_t x = word ^ code;
      const uint64_t hits = (~(((x & kLow15) + kLow15) | x) & kTop) >> 15;  // a bit at the foot of each lane
      n += static_cast<int>((hits * 0x0001000100010001ull) >> 48);          // the four lanes summed
    }
  }
  return n;
}

constexpr int kVideoBlocksPerAudioBlock = AudioBlockIndex(1) - AudioBlockIndex(0) - 1;  // 15
static_assert(kVideoBlocksPerAudioBlock * kAudioBlocksPerSequence == kVideoBlocksPerSequence);

// What the video blocks of a sequence add up to. Clean blocks and runs of one sequence number are
// counted in registers: an increment of the same table entry block after block would wait on the
// one before.
struct VideoTally {
  int clean = 0, idErrors = 0;
  int seqnRun = 0, seqnRunVotes = 0;  // the sequence number of the last blocks, and how many
};

// The kVideoBlocksPerAudioBlock video blocks from `block` on, numbered from `number` in `sequence`.
void TallyVideo(const uint8_t* block, int sequence, int number, SequenceDamage& sd, std::array<int, 16>& seqnVotes,
                VideoTally& t) {
  uint32_t expected = ExpectedId(BlockRole{kSectionVideo, number}, sequence);
  for (int i = 0; i < kVideoBlocksPerAudioBlock; ++i, block += kDifBlockSize, expected += 1u << 16) {
    t.idErrors += (IdWord(block) & kBlockIdMask) != expected;
    const int sta = block[kDifIdSize] >> 4;
    if (sta == 0)
      ++t.clean;
    else
      ++sd.sta[sta];
    const int seqn = block[0] & 0x0F;
    if (seqn == t.seqnRun) {
      ++t.seqnRunVotes;
    } else {
      seqnVotes[t.seqnRun] += t.seqnRunVotes;
      t.seqnRun = seqn;
      t.seqnRunVotes = 1;
    }
  }
}

bool HasOddParity(uint8_t b) { return __builtin_parity(b) == 1; }

// The absolute track number the ID bytes of subcode sync blocks 0..2 of sequence 0 carry.
void ReadAbsoluteTrack(const uint8_t* frame, FrameDamage* d) {
  const uint8_t* block = frame + BlockOffset(0, kFirstSubcodeBlock) + kDifIdSize;
  uint32_t value = 0;
  for (int syb = 0; syb < 3; ++syb) {
    const uint8_t id0 = block[syb * kSyncBlockSize], id1 = block[syb * kSyncBlockSize + 1];
    if ((id1 & 0x0F) != syb) return;
    value |= static_cast<uint32_t>(((id0 & 0x0F) << 4) | (id1 >> 4)) << (8 * syb);
  }
  if (value == 0xFFFFFF) return;
  d->blankFlag = (value & 1) != 0;
  d->absoluteTrack = static_cast<int32_t>(value >> 1);
}

}  // namespace

int VideoBlockSta(const uint8_t* frame, size_t size, int sequence, int v) {
  if (frame == nullptr || sequence < 0 || v < 0 || v >= kVideoBlocksPerSequence) return -1;
  const size_t at = static_cast<size_t>(BlockOffset(sequence, VideoBlockIndex(v))) + kDifIdSize;
  if (at >= size) return -1;
  return frame[at] >> 4;
}

int AudioBlockErrorSamples(const uint8_t* frame, size_t size, int sequence, int k, int bits) {
  if (frame == nullptr || sequence < 0 || k < 0 || k >= kAudioBlocksPerSequence) return -1;
  const size_t at = static_cast<size_t>(BlockOffset(sequence, AudioBlockIndex(k)));
  if (at + kDifBlockSize > size) return -1;
  return CountErrorSlots(frame + at, bits);
}

FrameDamage AnalyseFrame(const uint8_t* data, size_t size, int64_t index, uint64_t offset) {
  FrameDamage d;
  d.index = index;
  d.offset = offset;
  d.size = size;
  d.readable = HasHeaderSignature(data, size);
  d.packs = ParseFrame(data, size);  // what packs a foreign frame seems to hold still place it in its recording
  if (!d.readable) return d;
  d.is625 = d.packs.is625;
  d.apt = d.packs.apt;
  d.sequences = d.is625 ? kSequences625 : kSequences525;
  const size_t frameSize = static_cast<size_t>(d.sequences) * kDifSequenceSize;
  // Only whole sequences are read; a short frame is damaged and its missing sequences count as
  // nothing else.
  const int whole = static_cast<int>(std::min(size, frameSize) / kDifSequenceSize);
  d.headerDamaged = size < frameSize;
  d.videoBlocks = kVideoBlocksPerSequence * d.sequences;
  if (d.packs.audio) {
    if (d.packs.audio->bits == 12) d.audioBits = 12;
    d.audioChannelPairs = d.packs.audio->channelPairs;
  }
  const bool secondHalfInUse = d.audioBits == 16 || d.audioChannelPairs == 2;
  const uint8_t dsf = data[3] & kDsfBit;

  bool anySubcode = false, anyVaux = false, anyAaux = false, videoSource = false, audioSource = false;
  bool ascSeen = false, timeSeen = false;
  std::array<int, 16> seqnVotes{};
  bool allAudioConcealed = true;
  for (int s = 0; s < whole; ++s) {
    const uint8_t* seq = data + static_cast<size_t>(s) * kDifSequenceSize;
    SequenceDamage& sd = d.perSequence[s];
    const bool even = s % 2 == 0;
    const bool audioInUse = s < d.sequences / 2 || secondHalfInUse;
    if (!BlockIdMatches(seq, s, kRoles[0]) || (seq[3] & kDsfBit) != dsf) d.headerDamaged = true;
    int idErrors = 0;
    // Every block but video: header, subcode, VAUX and audio.
    auto other = [&](int b) {
      const uint8_t* block = seq + b * kDifBlockSize;
      const BlockRole& role = kRoles[b];
      idErrors += !BlockIdMatches(block, s, role);
      switch (role.section) {
        case kSectionAudio: {
          const uint8_t* pack = block + kDifIdSize;
          if (pack[0] != kPackNone) anyAaux = true;
          if (pack[0] == kPackAauxSource || pack[0] == kPackAauxSourceControl) audioSource = true;
          if (pack[0] == kPackAauxSourceControl && !ascSeen) {
            ascSeen = true;
            d.recStart = (pack[2] & 0x80) == 0;
            d.recEnd = (pack[2] & 0x40) == 0;
          }
          if (audioInUse) {
            const int n = CountErrorSlots(block, d.audioBits);
            sd.audioErrorSamples += n;
            if (n > 0) ++sd.audioErrorBlocks;
            if (n == AudioBlockSlots(d.audioBits))
              ++sd.audioConcealedBlocks;
            else
              allAudioConcealed = false;
          }
          break;
        }
        case kSectionVaux:
          for (int p = 0; p < kPacksPerVauxBlock; ++p) {
            const uint8_t* pack = block + kDifIdSize + p * kPackSize;
            if (pack[0] == kPackNone) continue;
            anyVaux = true;
            if (pack[0] == kPackVauxSource || pack[0] == kPackVauxSourceControl) videoSource = true;
            if (pack[0] == kPackCaption) {
              d.captions = true;
              for (int i = 1; i < kPackSize; ++i)
                if (!HasOddParity(pack[i])) d.captionParityError = true;
            }
            if (pack[0] == kPackVauxRecTime && !timeSeen) {
              timeSeen = true;
              if (const auto clock = DecodeTimePack(pack)) d.recordedFrame = clock->frame;
            }
          }
          break;
        case kSectionSubcode:
          for (int i = 0; i < kSyncBlocksPerSubcodeBlock && !anySubcode; ++i)
            if (block[kDifIdSize + i * kSyncBlockSize + kSyncBlockPackAt] != kPackNone) anySubcode = true;
          break;
        default: break;
      }
    };
    VideoTally video;
    for (int b = 0; b < AudioBlockIndex(0); ++b) other(b);
    for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
      other(AudioBlockIndex(k));
      TallyVideo(seq + (AudioBlockIndex(k) + 1) * kDifBlockSize, s, k * kVideoBlocksPerAudioBlock, sd, seqnVotes,
                 video);
    }
    sd.sta[0] += video.clean;
    d.blockIdErrors += idErrors + video.idErrors;
    seqnVotes[video.seqnRun] += video.seqnRunVotes;
    for (int v = 1; v < kStaValues; ++v) {
      sd.videoErrorBlocks += sd.sta[v];
      d.videoSta[v] += sd.sta[v];
      if (even) d.videoStaEven[v] += sd.sta[v];
      if (StaIsUncorrected(v)) d.videoUncorrectedBlocks += sd.sta[v];
    }
    d.videoSta[0] += sd.sta[0];
    if (even) d.videoStaEven[0] += sd.sta[0];
    d.videoErrorBlocks += sd.videoErrorBlocks;
    if (even) d.videoErrorBlocksEven += sd.videoErrorBlocks;
    d.audioErrorSamples[d.audioChannelPairs == 2 && s >= d.sequences / 2 ? 1 : 0] += sd.audioErrorSamples;
    d.audioErrorBlocks += sd.audioErrorBlocks;
    d.audioConcealedBlocks += sd.audioConcealedBlocks;
    if (even) {
      d.audioErrorSamplesEven += sd.audioErrorSamples;
      d.audioErrorBlocksEven += sd.audioErrorBlocks;
      d.audioConcealedBlocksEven += sd.audioConcealedBlocks;
    }
  }
  if (whole > 0) {
    ReadAbsoluteTrack(data, &d);
    if (!timeSeen) {
      // The AAUX copy of the recording time, when VAUX has none.
      for (int s = 0; s < whole && !timeSeen; ++s)
        for (int k = 0; k < kAudioBlocksPerSequence && !timeSeen; ++k) {
          const uint8_t* pack = data + BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize;
          if (pack[0] != kPackAauxRecTime) continue;
          timeSeen = true;
          if (const auto clock = DecodeTimePack(pack)) d.recordedFrame = clock->frame;
        }
    }
  }
  d.audioErrorSamplesTotal = d.audioErrorSamples[0] + d.audioErrorSamples[1];
  d.videoFullyConcealed = whole == d.sequences && d.videoSta[0] == 0;
  d.audioFullyConcealed = whole == d.sequences && allAudioConcealed;
  d.noSubcodePacks = !anySubcode;
  d.noVauxPacks = !anyVaux;
  d.noAauxPacks = !anyAaux;
  d.noVideoSourceOrControl = !videoSource;
  d.noAudioSourceOrControl = !audioSource;

  const auto most = std::max_element(seqnVotes.begin(), seqnVotes.end());
  const int votes = *most;
  if (votes > 0) {
    const int value = static_cast<int>(most - seqnVotes.begin());
    if (value != kSeqnNone) d.seqn = value;
    d.seqnMixed = votes != d.videoSta[0] + d.videoErrorBlocks;
  }
  return d;
}

FrameQualities QualitiesOf(const FrameDamage& frame) {
  FrameQualities q;
  if (!frame.readable) return q;
  q.is625 = frame.is625;
  q.width = kWidth;
  q.height = frame.is625 ? kHeight625 : kHeight525;
  q.sampling = frame.packs.sampling();
  q.wide = frame.packs.wide();
  if (frame.packs.audio) {
    q.audioRate = frame.packs.audio->sampleRate;
    q.audioChannels = 2 * frame.packs.audio->channelPairs;
    q.audioBits = frame.packs.audio->bits.value_or(0);
  }
  return q;
}

Continuity DamageTracker::Add(const FrameDamage& frame) {
  Continuity c;
  const FrameQualities q = QualitiesOf(frame);
  if (runs_.empty() || !(runs_.back().qualities == q)) {
    QualityRun run;
    run.firstFrame = next_;
    run.qualities = q;
    runs_.push_back(run);
    c.newRun = true;
  }
  QualityRun& run = runs_.back();
  ++run.frames;
  if (frame.captions) ++run.framesWithCaptions;

  const bool is625 = frame.is625;
  if (const auto& tc = frame.packs.timecode) {
    if (timecode_) {
      if (*tc == *timecode_)
        c.timecodeRepeated = true;
      else if (!(AdvanceTimecode(*timecode_, is625, next_ - timecodeAt_) == *tc))
        c.timecodeNonConsecutive = true;
    }
    timecode_ = tc;
    timecodeAt_ = next_;
  }
  if (const auto& rec = frame.packs.recorded) {
    if (recorded_) {
      if (*rec == *recorded_ && frame.recordedFrame >= 0 && frame.recordedFrame == recordedFrame_) {
        c.recordedRepeated = true;
      } else {
        // Whole seconds: n frames later the clock reads at most n frames' time and one second on.
        const int64_t step = ToSeconds(*rec) - ToSeconds(*recorded_);
        const int64_t frames = next_ - recordedAt_;
        const double framesTime = is625 ? frames / 25.0 : frames * 1001.0 / 30000.0;
        if (step < 0 || static_cast<double>(step) > framesTime + 1.0) c.recordedNonConsecutive = true;
      }
    }
    recorded_ = rec;
    recordedFrame_ = frame.recordedFrame;
    recordedAt_ = next_;
  }
  if (frame.absoluteTrack) {
    if (track_) {
      if (*frame.absoluteTrack == *track_)
        c.absoluteTrackRepeated = true;
      else if (int64_t{*frame.absoluteTrack} != int64_t{*track_} + int64_t{frame.sequences} * (next_ - trackAt_))
        c.absoluteTrackNonConsecutive = true;
    }
    track_ = frame.absoluteTrack;
    trackAt_ = next_;
  }
  if (frame.seqn) {
    constexpr int kSeqnCycle = 12;
    if (seqn_) {
      if (*frame.seqn == *seqn_)
        c.seqnRepeated = true;
      else if (*frame.seqn != static_cast<int>((*seqn_ + (next_ - seqnAt_)) % kSeqnCycle))
        c.seqnNonConsecutive = true;
    }
    seqn_ = frame.seqn;
    seqnAt_ = next_;
  }
  c.captionsOn = frame.captions && !captions_;
  c.captionsOff = !frame.captions && captions_;
  captions_ = frame.captions;
  ++next_;
  return c;
}

}  // namespace dvmeta

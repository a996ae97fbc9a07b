// What a DV frame as stored says about its own damage: the status (STA) the deck wrote into every
// video DIF block, the error code in audio sample slots, damaged DIF block IDs, missing packs, and
// the continuity facts (timecode, recording time, absolute track number, sequence number,
// recording start and end). Bytes in, facts out: no picture or sound is decoded. Any byte buffer
// is accepted; what it does not reach or carry is left empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dvformat/DVFrame.h"
#include "dvmeta/FrameInfo.h"

namespace dvmeta {

inline constexpr int kVideoBlocksPerSequence = 135;
inline constexpr int kStaValues = 16;
inline constexpr int kMaxSequences = kotessel::dvformat::kSequences625;
// Sample slots of one audio DIF block: 72 bytes after the ID and the AAUX pack.
inline constexpr int kAudioSampleBytesAt = kotessel::dvformat::kDifIdSize + kotessel::dvformat::kPackSize;  // 8
inline constexpr int kAudio16SlotsPerBlock = 36;
inline constexpr int kAudio12SlotsPerBlock = 48;
inline constexpr uint16_t kAudioError16 = 0x8000;
inline constexpr uint16_t kAudioError12 = 0x800;
// "No information" in the four sequence-number (arbitrary) bits of a DIF block ID.
inline constexpr int kSeqnNone = 0xF;
inline constexpr uint8_t kPackCaption = 0x65;  // VAUX closed caption pack

// Block index within its DIF sequence of video block `v` (0..134): after the header, subcode and
// VAUX blocks, each audio block is followed by 15 video blocks.
constexpr int VideoBlockIndex(int v) { return 7 + v + v / 15; }
static_assert(VideoBlockIndex(0) == 7 && VideoBlockIndex(15) == 23 && VideoBlockIndex(134) == 149);

// The DV standard's STA table (high nibble of byte 3 of a video block): 0 no error; 2, 4, 6 the
// macroblock concealed with continuity kept (from the previous frame, the next frame, a method not
// said); 10, 12, 14 the same without continuity; 7 an error code inside the macroblock; 15 an
// error of unknown position. Other values are reserved and count as errors.
constexpr bool StaIsConcealed(int sta) {
  return sta == 2 || sta == 4 || sta == 6 || sta == 10 || sta == 12 || sta == 14;
}
constexpr bool StaKeepsContinuity(int sta) { return sta == 2 || sta == 4 || sta == 6; }
constexpr bool StaIsUncorrected(int sta) { return sta == 7 || sta == 15; }

// STA of video block `v` (0..134) of DIF sequence `sequence`; -1 when the block lies beyond `size`.
int VideoBlockSta(const uint8_t* frame, size_t size, int sequence, int v);

// Sample slots per audio block for `bits` (16 or 12; anything else is read as 16).
constexpr int AudioBlockSlots(int bits) { return bits == 12 ? kAudio12SlotsPerBlock : kAudio16SlotsPerBlock; }
// Slots of audio block `k` (0..8) of `sequence` that hold the error code: 16-bit slots equal to
// 0x8000 (big-endian pairs), or 12-bit slots equal to 0x800 (two samples in three bytes). Every
// slot is read, used by the frame's sample count or not, as a deck fills a lost block whole.
// -1 when the block lies beyond `size`.
int AudioBlockErrorSamples(const uint8_t* frame, size_t size, int sequence, int k, int bits);

// One DIF sequence's share of the frame's damage, in the narrowest counts that hold it (135 video
// blocks, 9 audio blocks of at most 48 slots): a frame's analysis is kept for every frame in flight
// between the readers and the report.
struct SequenceDamage {
  std::array<uint8_t, kStaValues> sta{};  // video blocks of this sequence per STA value (sta[0]: clean)
  uint8_t videoErrorBlocks = 0;           // video blocks with STA != 0
  uint8_t audioErrorBlocks = 0;           // audio blocks with at least one error-code slot
  uint8_t audioConcealedBlocks = 0;       // audio blocks whose every slot holds the error code
  uint16_t audioErrorSamples = 0;         // error-code slots in its audio blocks (halves in use only)
};
static_assert(kVideoBlocksPerSequence <= 255 &&
              kotessel::dvformat::kAudioBlocksPerSequence * kAudio12SlotsPerBlock <= 65535);

struct FrameDamage {
  int64_t index = 0;    // frame number in the file, from 0 (as given to AnalyseFrame)
  uint64_t offset = 0;  // byte offset of the frame in the file (as given)
  size_t size = 0;      // bytes analysed

  bool readable = false;  // the header block of sequence 0 carries the DV signature
  bool is625 = false;     // DSF bit: 625/50 (12 sequences) or 525/60 (10)
  int sequences = 0;      // DIF sequences the frame's system has (10 or 12)
  int apt = 0;            // application ID of the track (header byte 4, bits 0..2)

  // A DIF sequence's header block whose ID (section type 0, its sequence number, block 0) or DSF
  // bit differs from what sequence 0 says, or a frame shorter than its system's size.
  bool headerDamaged = false;
  // Blocks whose ID (section type, DIF sequence number, block number) is not what their position
  // in the frame calls for: bytes that are not this frame's DIF blocks.
  int blockIdErrors = 0;

  // Video. Counts are over the sequences' 135 video blocks each.
  int videoBlocks = 0;                         // 135 x sequences
  std::array<int, kStaValues> videoSta{};      // blocks per STA value, all sequences
  std::array<int, kStaValues> videoStaEven{};  // the same in even-numbered sequences (0, 2, ...)
  int videoErrorBlocks = 0;                    // blocks with STA != 0
  int videoErrorBlocksEven = 0;                // of them, in even-numbered sequences
  int videoUncorrectedBlocks = 0;              // blocks with STA 7 or 15
  bool videoFullyConcealed = false;            // every video block has STA != 0

  // Audio. The halves of the sequences in use: the first always; the second when samples are
  // 16-bit (it holds the second channel) or when a 12-bit frame carries two channel pairs.
  int audioBits = 16;         // as the AAUX source pack says; 16 when it says nothing
  int audioChannelPairs = 1;  // 2 for 12-bit frames with both pairs
  // Error-code slots per channel pair: 16-bit, pair 0 is both halves; 12-bit, pair p is half p.
  std::array<int, 2> audioErrorSamples{};
  int audioErrorSamplesTotal = 0;  // sum of the pairs
  int audioErrorSamplesEven = 0;   // of them, in even-numbered sequences
  int audioErrorBlocks = 0;        // audio blocks (of the halves in use) with an error-code slot
  int audioErrorBlocksEven = 0;
  int audioConcealedBlocks = 0;  // audio blocks whose every slot holds the error code
  int audioConcealedBlocksEven = 0;
  bool audioFullyConcealed = false;  // every slot of every audio block in use holds the error code

  std::array<SequenceDamage, kMaxSequences> perSequence{};  // the first `sequences` are used

  // Packs: present means a pack header other than 0xFF (no information) in the area.
  bool noSubcodePacks = false;          // no pack in any subcode sync block
  bool noVauxPacks = false;             // no pack in any VAUX block
  bool noAauxPacks = false;             // no pack in any audio block
  bool noVideoSourceOrControl = false;  // VAUX has neither a source (0x60) nor a source control (0x61) pack
  bool noAudioSourceOrControl = false;  // AAUX has neither a source (0x50) nor a source control (0x51) pack

  // What the packs say (timecode, recording time, audio source, display select), as ParseFrame.
  FrameInfo packs;
  int recordedFrame = -1;  // frame digits of the first VAUX/AAUX recording time pack; -1 unknown
  // Recording start / end points: bits 7 (REC ST) and 6 (REC END) of the second data byte of the
  // first AAUX source control pack (0 marks the point). False without that pack.
  bool recStart = false, recEnd = false;
  // Sequence number: the four arbitrary bits of the video DIF block IDs (byte 0, bits 0..3), as
  // most video blocks carry them; nothing when that is 0xF (no information).
  std::optional<int> seqn;
  bool seqnMixed = false;  // video blocks disagree on it
  // Absolute track number of the frame's first track, from the ID bytes of subcode sync blocks
  // 0..2 of sequence 0 (least significant first; bit 0 of the lowest byte is the blank flag);
  // nothing when those bytes are all ones (not recorded) or the sync block numbers do not match.
  std::optional<int32_t> absoluteTrack;
  bool blankFlag = false;  // the blank flag of that number: 1 continuous, 0 a gap before
  // Closed caption packs (0x65) in VAUX, and whether a data byte of one fails odd parity.
  bool captions = false;
  bool captionParityError = false;

  // A frame the deck marked or that holds no DV: STA errors, audio error codes, a damaged header
  // or block IDs. Missing packs alone are not damage.
  bool damaged() const {
    return !readable || headerDamaged || blockIdErrors > 0 || videoErrorBlocks > 0 || audioErrorSamplesTotal > 0;
  }
  bool noPacks() const { return noSubcodePacks && noVauxPacks && noAauxPacks; }
};

// Analyses one frame of `size` bytes found at frame `index`, byte `offset` of its file.
FrameDamage AnalyseFrame(const uint8_t* data, size_t size, int64_t index = 0, uint64_t offset = 0);

// The qualities frames of one run share; a change in any starts a new run.
struct FrameQualities {
  bool is625 = false;
  int width = 0, height = 0;
  std::string sampling;   // 4:2:0 or 4:1:1
  bool wide = false;      // 16:9 picture (display select)
  int audioRate = 0;      // 0 when the frame says nothing
  int audioChannels = 0;  // 2 per channel pair in use; 0 without an audio source pack
  int audioBits = 0;      // 16 or 12; 0 without an audio source pack
  bool operator==(const FrameQualities&) const = default;
};
FrameQualities QualitiesOf(const FrameDamage& frame);

// A frame's continuity against the frames before it in the file. "Repeated": the same value as the
// last frame that carried one; "not consecutive": neither that nor what follows it after the
// frames between.
struct Continuity {
  bool timecodeRepeated = false, timecodeNonConsecutive = false;
  // Recording time: repeated only when the packs carry frame digits and all fields match; not
  // consecutive when it goes back or forward by more than the frames between allow (plus one s).
  bool recordedRepeated = false, recordedNonConsecutive = false;
  // Absolute track numbers advance by `sequences` tracks a frame.
  bool absoluteTrackRepeated = false, absoluteTrackNonConsecutive = false;
  // Sequence numbers count 0..11 and wrap.
  bool seqnRepeated = false, seqnNonConsecutive = false;
  bool captionsOn = false, captionsOff = false;  // caption packs begin / end at this frame
  bool newRun = false;                           // this frame starts a run (runs().back())
};

struct QualityRun {
  int64_t firstFrame = 0;
  int64_t frames = 0;
  FrameQualities qualities;
  int64_t framesWithCaptions = 0;
};

// Frames in file order: continuity flags for each, and the runs of like qualities. Holds only the
// last values and the runs, so memory grows with changes, not with frames.
class DamageTracker {
 public:
  Continuity Add(const FrameDamage& frame);
  const std::vector<QualityRun>& runs() const { return runs_; }

 private:
  int64_t next_ = 0;
  std::vector<QualityRun> runs_;
  std::optional<Timecode> timecode_;
  int64_t timecodeAt_ = 0;
  std::optional<RecordingTime> recorded_;
  int recordedFrame_ = -1;
  int64_t recordedAt_ = 0;
  std::optional<int32_t> track_;
  int64_t trackAt_ = 0;
  std::optional<int> seqn_;
  int64_t seqnAt_ = 0;
  bool captions_ = false;
};

}  // namespace dvmeta

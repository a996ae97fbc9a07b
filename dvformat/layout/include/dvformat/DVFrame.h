// Layout facts of a DV25 frame that every part of the system relies on: the server, the
// framework's codec and the host-side tools read them here (the header-only target dvlayout).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotessel::dvformat {

// A frame is whole DIF sequences of 150 blocks of 80 bytes.
inline constexpr int kDifBlockSize = 80;
inline constexpr int kDifIdSize = 3;  // identifier bytes at the start of every DIF block
inline constexpr int kDifBlocksPerSequence = 150;
inline constexpr int kDifSequenceSize = kDifBlockSize * kDifBlocksPerSequence;  // 12000
inline constexpr int kSequences525 = 10;
inline constexpr int kSequences625 = 12;
inline constexpr int kFrameSize525 = kSequences525 * kDifSequenceSize;  // 120000
inline constexpr int kFrameSize625 = kSequences625 * kDifSequenceSize;  // 144000
// Buffers that must hold a frame of either system are sized for the larger one.
inline constexpr int kFrameBufferSize = kFrameSize625;

inline constexpr int kWidth = 720;
inline constexpr int kHeight525 = 480;
inline constexpr int kHeight625 = 576;
// Frame rates as fractions: 30000/1001 and 25/1.
inline constexpr int kFrameRateNum525 = 30000;
inline constexpr int kFrameRateDen525 = 1001;
inline constexpr int kFrameRateNum625 = 25;
inline constexpr int kFrameRateDen625 = 1;
inline constexpr double kFrameRate525 = 29.97002997002997;
inline constexpr double kFrameRate625 = 25.0;
static_assert(kFrameRate525 == double(kFrameRateNum525) / kFrameRateDen525);
static_assert(kFrameRate625 == double(kFrameRateNum625) / kFrameRateDen625);

// Block positions inside a DIF sequence.
inline constexpr int kHeaderBlock = 0;
inline constexpr int kFirstSubcodeBlock = 1;
inline constexpr int kSubcodeBlocks = 2;
inline constexpr int kFirstVauxBlock = 3;
inline constexpr int kVauxBlocks = 3;
inline constexpr int kPacksPerVauxBlock = 15;
inline constexpr int kAudioBlocksPerSequence = 9;
inline constexpr int kPackSize = 5;  // header byte + four data bytes

// Block index (within its sequence) of audio block k, 0..8.
constexpr int AudioBlockIndex(int k) { return 6 + 16 * k; }
// Byte offset of block `block` of sequence `sequence` within a frame.
constexpr int BlockOffset(int sequence, int block) { return sequence * kDifSequenceSize + block * kDifBlockSize; }

// Pack headers.
inline constexpr uint8_t kPackAauxSource = 0x50;
inline constexpr uint8_t kPackAauxSourceControl = 0x51;
inline constexpr uint8_t kPackVauxSource = 0x60;
inline constexpr uint8_t kPackVauxSourceControl = 0x61;
inline constexpr uint8_t kPackNone = 0xFF;

// The audio description libdv reads: first payload bytes of audio blocks 3 and 4 of sequence 0.
inline constexpr int kAauxSourcePackOffset = BlockOffset(0, AudioBlockIndex(3)) + kDifIdSize;         // 4323
inline constexpr int kAauxSourceControlPackOffset = BlockOffset(0, AudioBlockIndex(4)) + kDifIdSize;  // 5603
static_assert(kAauxSourcePackOffset == 4323 && kAauxSourceControlPackOffset == 5603);

// Display-select code: bits 0..2 of the second data byte of the VAUX source control pack.
inline constexpr int kDisplaySelectByte = 2;  // offset from the pack header byte
inline constexpr uint8_t kDisplaySelectMask = 0x07;
// REC ST: bit 7 of the same byte in the VAUX and the AAUX source control packs, clear where a
// recording starts.
inline constexpr int kRecStartByte = 2;
inline constexpr uint8_t kRecStartBit = 0x80;

// The fewest samples per channel a frame of each system carries at 48000, 44100 and 32000 Hz
// (IEC 61834); the AAUX source pack counts the samples above it (bits 0..5 of its first data
// byte). 0 for another rate.
constexpr int MinAudioSamples(bool is625, int sampleRate) {
  const int column = sampleRate == 48000 ? 0 : sampleRate == 44100 ? 1 : sampleRate == 32000 ? 2 : -1;
  constexpr int kMin[2][3] = {{1580, 1452, 1053}, {1896, 1742, 1264}};
  return column < 0 ? 0 : kMin[is625 ? 1 : 0][column];
}
inline constexpr uint8_t kAauxSampleCountMask = 0x3F;
// Emphasis: bit 7 of the AAUX source pack's fourth data byte, clear when the sound carries it.
inline constexpr int kAauxEmphasisByte = 4;
inline constexpr uint8_t kAauxEmphasisOffBit = 0x80;

// Audio sizes: the largest frame carries 1944 samples of two 16-bit channels.
inline constexpr int kMaxAudioSamples = 1944;
inline constexpr int kAudioChannels = 2;
inline constexpr int kBytesPerSample = 2;
inline constexpr int kPcmBufferSize = kMaxAudioSamples * kAudioChannels * kBytesPerSample;  // 7776
inline constexpr int kChannelBufferSize = kMaxAudioSamples * kBytesPerSample;               // 3888
inline constexpr int kDecoderChannelBuffers = 4;  // 12-bit audio decodes into two stereo pairs

// First four bytes of a frame: header block identifier of sequence 0 and the DSF byte.
inline constexpr int kSignatureSize = 4;
inline constexpr uint8_t kDsfBit = 0x80;

// The identifier of the header block of DIF sequence `sequence` (channel 0): three bytes.
constexpr bool IsSequenceHeader(const uint8_t* p, int sequence) {
  return p != nullptr && p[0] == 0x1F && p[1] == ((sequence << 4) | 0x07) && p[2] == 0x00;
}

// Bytes 0..2 exactly, and only the low four bits of byte 3.
constexpr bool HasHeaderSignature(const uint8_t* p, size_t size) {
  return p != nullptr && size >= static_cast<size_t>(kSignatureSize) && IsSequenceHeader(p, 0) && (p[3] & 0x0F) == 0x0F;
}

// DSF set means 625/50.
constexpr bool IsDsf625(uint8_t byte3) { return (byte3 & kDsfBit) != 0; }

// The TV system a frame's layout shows, which outweighs a damaged DSF bit: `at525` and `at625`
// are the bytes 120000 and 144000 after the frame's start (null where there are none). The
// header of DIF sequence 10 at 120000, or a frame header at 144000, shows 625/50; a frame header
// at 120000 shows 525/60. When the layout shows neither or both, the DSF bit decides.
constexpr bool LayoutIs625(const uint8_t* header, const uint8_t* at525, const uint8_t* at625) {
  const bool shows625 = IsSequenceHeader(at525, kSequences525) || HasHeaderSignature(at625, kSignatureSize);
  const bool shows525 = HasHeaderSignature(at525, kSignatureSize);
  if (shows625 != shows525) return shows625;
  return IsDsf625(header[3]);
}

// The system of the frame at the start of a buffer of `size` bytes (at least the signature): a
// buffer of exactly one 525/60 frame holds no 625/50 one; otherwise its layout decides as above
// (a 625/50 frame cut short still shows it, and then does not fit).
constexpr bool FrameIs625(const uint8_t* frame, size_t size) {
  if (size == static_cast<size_t>(kFrameSize525)) return false;
  const uint8_t* at525 = size >= static_cast<size_t>(kFrameSize525 + kSignatureSize) ? frame + kFrameSize525 : nullptr;
  const uint8_t* at625 = size >= static_cast<size_t>(kFrameSize625 + kSignatureSize) ? frame + kFrameSize625 : nullptr;
  return LayoutIs625(frame, at525, at625);
}

constexpr uint8_t WithDsf(uint8_t byte3, bool is625) {
  return static_cast<uint8_t>(is625 ? (byte3 | kDsfBit) : (byte3 & ~kDsfBit));
}
constexpr int FrameSizeForDsf(uint8_t byte3) { return IsDsf625(byte3) ? kFrameSize625 : kFrameSize525; }
constexpr int SequencesForFrameSize(int frameSize) {
  return frameSize == kFrameSize625 ? kSequences625 : kSequences525;
}
constexpr double FrameRateForFrameSize(int frameSize) {
  return frameSize == kFrameSize525 ? kFrameRate525 : kFrameRate625;
}
constexpr int HeightForFrameSize(int frameSize) { return frameSize == kFrameSize625 ? kHeight625 : kHeight525; }

// What each TV system is, as the file object reports it.
struct TvSystem {
  bool isPal;  // 625/50 (DSF set) or 525/60
  int32_t width;
  int32_t height;
  double frameRate;   // frames per second
  int32_t bitRate;    // decoded picture at 12 bits per pixel, bits per second (the figure hosts expect)
  int32_t frameSize;  // bytes per DV frame
  int32_t rateNum;    // frameRate as the fraction rateNum / rateDen
  int32_t rateDen;
};

constexpr int32_t PictureBitRate(int32_t width, int32_t height, double rate) {
  return static_cast<int32_t>(width * height * 1.5 * rate * 8.0);
}

inline constexpr TvSystem kTvSystems[2] = {
    {false, kWidth, kHeight525, kFrameRate525, PictureBitRate(kWidth, kHeight525, kFrameRate525), kFrameSize525,
     kFrameRateNum525, kFrameRateDen525},
    {true, kWidth, kHeight625, kFrameRate625, PictureBitRate(kWidth, kHeight625, kFrameRate625), kFrameSize625,
     kFrameRateNum625, kFrameRateDen625},
};

// The row the DSF bit names.
constexpr const TvSystem& TvSystemOf(bool isPal) { return kTvSystems[isPal ? 1 : 0]; }

// Frames in a second, counted up to whole frames: 30 for 525/60, 25 for 625/50.
constexpr int FramesPerSecondRoundedUp(const TvSystem& s) { return (s.rateNum + s.rateDen - 1) / s.rateDen; }
static_assert(FramesPerSecondRoundedUp(kTvSystems[0]) == 30 && FramesPerSecondRoundedUp(kTvSystems[1]) == 25);

}  // namespace kotessel::dvformat

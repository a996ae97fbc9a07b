// DV clip synthesiser on libdv's encoder: frames of either TV system with chosen display shape,
// audio the caller controls sample for sample, and damaged variants made by editing bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <libdv/dv_types.h>

#include "dvmeta/RecordingTime.h"
#include "dvmeta/Timecode.h"

namespace dvsynth {

enum class TvSystem { k525_60, k625_50 };
enum class AudioKind {
  None,      // audio blocks left empty: the frame has no audio description
  Tone,      // a sine per channel (toneHz, toneAmplitude)
  Counter,   // left counts up, right counts down by 7, both within -32767..32767
  Supplied,  // ClipOptions::pcm, consumed frame after frame, zero once used up
};
enum class PictureKind {
  MovingPattern,  // bars and a box that move with the frame index
  StillPattern,   // the pattern of frame 0 for every frame (encoded once: fast)
  Rgb24,          // ClipOptions::pixels, 720 x height x 3 bytes, the same for every frame
  Yuy2,           // ClipOptions::pixels, 720 x height x 2 bytes, the same for every frame
};

// displaySelect value that leaves the VAUX source control pack out of the frame.
inline constexpr int kNoVauxSourceControl = -1;

struct ClipOptions {
  TvSystem system = TvSystem::k625_50;
  int displaySelect = 0;  // 0..7 into the VAUX source control pack (0 is 4:3), or kNoVauxSourceControl
  AudioKind audio = AudioKind::Tone;
  int sampleRate = 48000;  // 48000, 44100 or 32000; 16-bit stereo
  double toneHz[2] = {1000.0, 1500.0};
  int toneAmplitude = 12000;
  std::vector<int16_t> pcm;       // Supplied: interleaved stereo
  std::vector<int> sampleCounts;  // per-frame sample counts, cycled; empty: DV's rule (SamplesInFrame)
  PictureKind picture = PictureKind::MovingPattern;
  const uint8_t* pixels = nullptr;  // Rgb24 / Yuy2 picture, owned by the caller
  int firstFrame = 0;               // index of the first frame: pattern phase, sample rule, timecode
  // Timecode and recording time of frame index 0; frame i carries the timecode i frames later
  // and the time i frames' time later, in whole seconds.
  dvmeta::Timecode timecode;
  dvmeta::RecordingTime recorded{2001, 1, 1, 0, 0, 0};
};

// Per-channel sample count of frame `frameIndex` by DV's rule: 625/50 carries rate/25 in every frame;
// 525/60 follows libdv's sample calculator (48 kHz: 1600 then four times 1602, 8008 per 5 frames).
int SamplesInFrame(TvSystem system, int sampleRate, int frameIndex);
// Smallest and largest per-channel counts a frame of this system and rate may announce.
int MinSamples(TvSystem system, int sampleRate);
int MaxSamples(TvSystem system, int sampleRate);
int FrameSize(TvSystem system);
int Height(TvSystem system);

// Streams frames one at a time. Throws std::invalid_argument for options it cannot encode.
class Synthesizer {
 public:
  explicit Synthesizer(ClipOptions options);
  ~Synthesizer();
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  // Encodes the next frame into out (FrameSize bytes) and returns its per-channel sample count
  // (0 without audio). When pcm is given, the interleaved PCM stored in the frame is appended;
  // a sample of -32768 is stored as -32767 (DV reserves 0x8000 as its error code).
  int Encode(uint8_t* out, std::vector<int16_t>* pcm = nullptr);

  int frameSize() const { return FrameSize(options_.system); }
  int nextFrameIndex() const { return frame_; }
  const ClipOptions& options() const { return options_; }

 private:
  void MakePicture(int frameIndex);
  int SampleCount(int frameIndex) const;
  void FillAudio(int count);

  ClipOptions options_;
  dv_encoder_t* encoder_ = nullptr;
  int frame_ = 0;
  int64_t nextSample_ = 0;
  std::vector<uint8_t> picture_;
  std::vector<uint8_t> stillVideo_;  // encoded once for still pictures
  std::vector<int16_t> channel_[2];
};

struct Clip {
  TvSystem system = TvSystem::k625_50;
  int frameSize = 0;
  std::vector<uint8_t> bytes;     // frames end to end (empty when streamed to a file)
  std::vector<int> samples;       // per frame
  std::vector<size_t> pcmOffset;  // per frame: index of its first value in pcm
  std::vector<int16_t> pcm;       // all stored audio, interleaved stereo

  size_t frameCount() const { return samples.size(); }
  uint8_t* frame(size_t i) { return bytes.data() + i * frameSize; }
  const uint8_t* frame(size_t i) const { return bytes.data() + i * frameSize; }
  // Interleaved PCM of frame i.
  std::vector<int16_t> framePcm(size_t i) const;
};

Clip MakeClip(const ClipOptions& options, int frames);
// Writes the clip's frames end to end; false when the file cannot be written.
bool WriteClip(const Clip& clip, const std::string& path);
// Streams frames to a file without keeping them; the returned clip has samples and PCM but no bytes.
// Throws std::runtime_error when the file cannot be written.
Clip WriteClipFile(const ClipOptions& options, int frames, const std::string& path);

// Damage: edits of one frame in place (frameSize 120000 or 144000).
// Zero the AAUX pack (first five payload bytes) of every audio block.
void ZeroAauxPacks(uint8_t* frame, int frameSize);
// Write the 6-bit sample-count field of every AAUX source pack.
void SetAauxSampleField(uint8_t* frame, int frameSize, int field);
// Make every AAUX source pack announce `count` samples (field = count - MinSamples); false when the
// pack's system and frequency cannot express it.
bool SetAauxSampleCount(uint8_t* frame, int frameSize, int count);
// Write the 3-bit sampling-frequency code (0 48k, 1 44.1k, 2 32k, 3..7 reserved) of every AAUX source pack.
void SetAauxFrequencyCode(uint8_t* frame, int frameSize, int code);
// Mark the sound of every AAUX source pack as carrying emphasis (50/15 us), or as carrying none.
void SetAauxEmphasis(uint8_t* frame, int frameSize, bool on);
// Rewrite the frame's audio as 12-bit at the frame's own rate: every AAUX source pack says 12 bits,
// and the 72 data bytes of each audio block hold 24 pairs of 12-bit codes (left and right of the
// pair that half of the DIF sequences carries), a pattern over the whole code range without the
// error code. With `secondPair` false the second half's codes are all 0 (a silent second pair).
void SetTwelveBitAudio(uint8_t* frame, int frameSize, bool secondPair);
// Display-select code of every VAUX source control pack.
void SetDisplaySelect(uint8_t* frame, int frameSize, int code);
// REC ST of every VAUX source control pack: cleared (`start`) marks the frame as a recording's start.
void SetRecordingStart(uint8_t* frame, int frameSize, bool start);
// Replace every VAUX pack with this header by an empty pack (0xFF), or every VAUX pack when header is 0xFF.
void RemoveVauxPacks(uint8_t* frame, int frameSize, uint8_t packHeader);
// Fill the subcode sync blocks' packs with 0xFF (no timecode, no subcode date).
void RemoveSubcodePacks(uint8_t* frame, int frameSize);
// Zero the header DIF block (the first 80 bytes).
void ZeroHeader(uint8_t* frame);
// As a deck marks a video block it could not read: STA `sta` (1..15) in the high nibble of byte 3
// of block `block` (a video block) of `sequence`, and its payload overwritten.
void MarkVideoBlockDamaged(uint8_t* frame, int sequence, int block, int sta);
// Every 16-bit sample slot of audio block k (0..8) of `sequence` set to the error code 0x8000.
void PutAudioErrorCodes(uint8_t* frame, int sequence, int k);
// The first `keep` bytes of a frame.
std::vector<uint8_t> CutShort(const uint8_t* frame, size_t keep);

}  // namespace dvsynth

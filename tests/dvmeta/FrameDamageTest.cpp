// Damage as a deck marks it, set by hand in frames ffmpeg and the synthesiser wrote: STA values in
// chosen video blocks, error codes in chosen audio slots, whole frames concealed, packs removed,
// and continuity broken.
#include "dvmeta/FrameDamage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FfmpegClips.h"
#include "TempDir.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/PackLayout.h"
#include "dvsynth/DvSynth.h"

namespace {

using namespace kotessel::dvformat;
using dvmeta::AnalyseFrame;
using dvmeta::FrameDamage;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames of a clip ffmpeg wrote, end to end.
std::vector<uint8_t> FfmpegFrames(kotest::FfmpegDv kind, int frames) {
  kotest::TempDir dir;
  const std::string path = dir.file("clip.dv");
  const std::string error = kotest::MakeFfmpegDv(kind, frames, path);
  EXPECT_EQ(error, "");
  return ReadAll(path);
}

void SetSta(uint8_t* frame, int sequence, int v, int sta) {
  uint8_t& b = frame[BlockOffset(sequence, dvmeta::VideoBlockIndex(v)) + kDifIdSize];
  b = static_cast<uint8_t>((sta << 4) | (b & 0x0F));
}

uint8_t* AudioSlot16(uint8_t* frame, int sequence, int k, int slot) {
  return frame + BlockOffset(sequence, AudioBlockIndex(k)) + dvmeta::kAudioSampleBytesAt + 2 * slot;
}

void ExpectClean(const FrameDamage& d) {
  EXPECT_TRUE(d.readable);
  EXPECT_FALSE(d.damaged());
  EXPECT_FALSE(d.headerDamaged);
  EXPECT_EQ(d.blockIdErrors, 0);
  EXPECT_EQ(d.videoErrorBlocks, 0);
  EXPECT_EQ(d.videoSta[0], d.videoBlocks);
  EXPECT_EQ(d.audioErrorSamplesTotal, 0);
  EXPECT_EQ(d.audioErrorBlocks, 0);
  EXPECT_FALSE(d.videoFullyConcealed);
  EXPECT_FALSE(d.audioFullyConcealed);
  EXPECT_FALSE(d.noSubcodePacks);
  EXPECT_FALSE(d.noVauxPacks);
  EXPECT_FALSE(d.noAauxPacks);
  EXPECT_FALSE(d.noVideoSourceOrControl);
  EXPECT_FALSE(d.noAudioSourceOrControl);
}

TEST(FrameDamage, FfmpegAndSynthesisedFramesAreClean) {
  for (const auto kind : {kotest::FfmpegDv::Pal, kotest::FfmpegDv::Ntsc, kotest::FfmpegDv::Pal411}) {
    SCOPED_TRACE(kotest::FfmpegDvName(kind));
    const auto bytes = FfmpegFrames(kind, 3);
    ASSERT_FALSE(bytes.empty());
    const int frameSize = FrameSizeForDsf(bytes[3]);
    for (int i = 0; i < 3; ++i) {
      const FrameDamage d = AnalyseFrame(bytes.data() + i * frameSize, frameSize, i, uint64_t(i) * frameSize);
      ExpectClean(d);
      EXPECT_EQ(d.index, i);
      EXPECT_EQ(d.offset, uint64_t(i) * frameSize);
      EXPECT_EQ(d.sequences, kind == kotest::FfmpegDv::Ntsc ? 10 : 12);
      EXPECT_EQ(d.videoBlocks, 135 * d.sequences);
      EXPECT_EQ(d.audioBits, 16);
      EXPECT_FALSE(d.absoluteTrack.has_value());  // ffmpeg leaves the ID bits all ones
    }
  }
  dvsynth::ClipOptions o;
  o.picture = dvsynth::PictureKind::StillPattern;
  for (const auto system : {dvsynth::TvSystem::k625_50, dvsynth::TvSystem::k525_60}) {
    o.system = system;
    const auto clip = dvsynth::MakeClip(o, 2);
    ExpectClean(AnalyseFrame(clip.frame(1), clip.frameSize));
  }
}

TEST(FrameDamage, StaCountsPerValueSequenceAndParity) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  ASSERT_EQ(bytes.size(), size_t(kFrameSize625));
  struct Mark {
    int sequence, block, sta;
  };
  // Every STA value of the table, and a reserved one, in even and odd sequences.
  const Mark marks[] = {{0, 0, 2},  {0, 134, 4}, {1, 14, 6},    {2, 15, 7},    {3, 70, 10},
                        {4, 1, 12}, {5, 2, 14},  {11, 133, 15}, {11, 134, 15}, {6, 0, 1}};
  for (const auto& m : marks) SetSta(bytes.data(), m.sequence, m.block, m.sta);
  const FrameDamage d = AnalyseFrame(bytes.data(), bytes.size());
  for (const auto& m : marks) EXPECT_EQ(dvmeta::VideoBlockSta(bytes.data(), bytes.size(), m.sequence, m.block), m.sta);
  EXPECT_EQ(dvmeta::VideoBlockSta(bytes.data(), bytes.size(), 0, 1), 0);
  EXPECT_EQ(dvmeta::VideoBlockSta(bytes.data(), kFrameSize525, 11, 0), -1);

  EXPECT_TRUE(d.damaged());
  EXPECT_EQ(d.videoErrorBlocks, 10);
  EXPECT_EQ(d.videoUncorrectedBlocks, 3);
  EXPECT_EQ(d.videoSta[0], 1620 - 10);
  const int expected[16] = {0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 2};
  for (int v = 1; v < 16; ++v) EXPECT_EQ(d.videoSta[v], expected[v]) << "STA " << v;
  // Even sequences 0, 2, 4, 6: STA 2, 4, 7, 12, 1.
  EXPECT_EQ(d.videoErrorBlocksEven, 5);
  EXPECT_EQ(d.videoStaEven[2], 1);
  EXPECT_EQ(d.videoStaEven[15], 0);
  EXPECT_EQ(d.perSequence[0].videoErrorBlocks, 2);
  EXPECT_EQ(d.perSequence[0].sta[2], 1);
  EXPECT_EQ(d.perSequence[0].sta[4], 1);
  EXPECT_EQ(d.perSequence[11].sta[15], 2);
  EXPECT_EQ(d.perSequence[11].sta[0], 133);
  EXPECT_EQ(d.perSequence[7].videoErrorBlocks, 0);
  EXPECT_FALSE(d.videoFullyConcealed);
  EXPECT_EQ(d.audioErrorSamplesTotal, 0);
  EXPECT_EQ(d.blockIdErrors, 0);
}

TEST(FrameDamage, AudioErrorCodesIn16And12BitSlots) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  ASSERT_EQ(bytes.size(), size_t(kFrameSize625));
  uint8_t* f = bytes.data();
  // 16-bit: three single slots, and block 8 of sequence 7 wholly.
  for (const auto& [s, k, slot] : {std::tuple{0, 0, 0}, {0, 0, 35}, {3, 4, 17}}) {
    AudioSlot16(f, s, k, slot)[0] = 0x80;
    AudioSlot16(f, s, k, slot)[1] = 0x00;
  }
  for (int slot = 0; slot < 36; ++slot) {
    AudioSlot16(f, 7, 8, slot)[0] = 0x80;
    AudioSlot16(f, 7, 8, slot)[1] = 0x00;
  }
  FrameDamage d = AnalyseFrame(f, bytes.size());
  EXPECT_EQ(d.audioBits, 16);
  EXPECT_EQ(d.audioErrorSamplesTotal, 3 + 36);
  EXPECT_EQ(d.audioErrorSamples[0], 39);
  EXPECT_EQ(d.audioErrorSamples[1], 0);
  EXPECT_EQ(d.audioErrorSamplesEven, 2);
  EXPECT_EQ(d.audioErrorBlocks, 3);
  EXPECT_EQ(d.audioErrorBlocksEven, 1);
  EXPECT_EQ(d.audioConcealedBlocks, 1);
  EXPECT_EQ(d.perSequence[0].audioErrorSamples, 2);
  EXPECT_EQ(d.perSequence[3].audioErrorSamples, 1);
  EXPECT_EQ(d.perSequence[7].audioErrorSamples, 36);
  EXPECT_EQ(d.perSequence[7].audioConcealedBlocks, 1);
  EXPECT_EQ(dvmeta::AudioBlockErrorSamples(f, bytes.size(), 7, 8, 16), 36);
  EXPECT_EQ(dvmeta::AudioBlockErrorSamples(f, bytes.size(), 1, 0, 16), 0);
  EXPECT_EQ(dvmeta::AudioBlockErrorSamples(f, 100, 0, 0, 16), -1);
  EXPECT_EQ(d.videoErrorBlocks, 0);
  EXPECT_TRUE(d.damaged());
  EXPECT_FALSE(d.audioFullyConcealed);

  // A clean frame said to hold 12-bit samples (QU bits of every AAUX source pack): 0x800 sits in
  // three-byte groups.
  auto bytes12 = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  uint8_t* g = bytes12.data();
  for (int s = 0; s < 12; ++s)
    for (int k = 0; k < 9; ++k) {
      uint8_t* pack = g + BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize;
      if (pack[0] == kPackAauxSource) pack[4] = static_cast<uint8_t>((pack[4] & ~0x07) | 0x01);
    }
  uint8_t* group = g + BlockOffset(2, AudioBlockIndex(1)) + dvmeta::kAudioSampleBytesAt + 3 * 5;
  group[0] = 0x80;  // first sample of the group 0x800, second not
  group[1] = 0x12;
  group[2] = 0x03;
  uint8_t* both = g + BlockOffset(9, AudioBlockIndex(2)) + dvmeta::kAudioSampleBytesAt;
  both[0] = 0x80;
  both[1] = 0x80;
  both[2] = 0x00;
  d = AnalyseFrame(g, bytes12.size());
  EXPECT_EQ(d.audioBits, 12);
  EXPECT_EQ(dvmeta::AudioBlockErrorSamples(g, bytes12.size(), 2, 1, 12), 1);
  EXPECT_EQ(dvmeta::AudioBlockErrorSamples(g, bytes12.size(), 9, 2, 12), 2);
  EXPECT_EQ(d.perSequence[2].audioErrorSamples, 1);
  EXPECT_EQ(d.perSequence[9].audioErrorSamples, d.audioChannelPairs == 2 ? 2 : 0);
  EXPECT_EQ(d.audioErrorSamples[0], 1);
  EXPECT_EQ(d.audioErrorSamples[1], d.audioChannelPairs == 2 ? 2 : 0);
}

TEST(FrameDamage, OnlyTheExact16BitCodeCountsInEverySlot) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  ASSERT_EQ(bytes.size(), size_t(kFrameSize625));
  // The code beside words one bit or one byte away from it, each in every position of a block.
  const uint16_t words[] = {0x8000, 0x8001, 0x0080, 0x0000, 0xFFFF, 0x7FFF, 0x8000, 0x8100, 0xC000};
  constexpr int kWords = sizeof words / sizeof words[0];
  for (int shift = 0; shift < kWords; ++shift) {
    SCOPED_TRACE(shift);
    int expected = 0;
    for (int slot = 0; slot < 36; ++slot) {
      const uint16_t w = words[(slot + shift) % kWords];
      AudioSlot16(bytes.data(), 5, 3, slot)[0] = static_cast<uint8_t>(w >> 8);
      AudioSlot16(bytes.data(), 5, 3, slot)[1] = static_cast<uint8_t>(w & 0xFF);
      expected += w == 0x8000;
    }
    EXPECT_EQ(dvmeta::AudioBlockErrorSamples(bytes.data(), bytes.size(), 5, 3, 16), expected);
    EXPECT_EQ(AnalyseFrame(bytes.data(), bytes.size()).perSequence[5].audioErrorSamples, expected);
  }
}

TEST(FrameDamage, SequenceNumberIsTheVideoBlocksMajority) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  ASSERT_EQ(bytes.size(), size_t(kFrameSize625));
  const FrameDamage clean = AnalyseFrame(bytes.data(), bytes.size());
  ASSERT_TRUE(clean.seqn);
  EXPECT_FALSE(clean.seqnMixed);
  // Sequences 0-5 and half of 6 say 3, the rest 9: 3 wins, and the blocks disagree.
  for (int s = 0; s < 12; ++s)
    for (int v = 0; v < 135; ++v) {
      uint8_t& b0 = bytes[BlockOffset(s, dvmeta::VideoBlockIndex(v))];
      b0 = static_cast<uint8_t>((b0 & 0xF0) | (s < 6 || (s == 6 && v < 68) ? 3 : 9));
    }
  FrameDamage d = AnalyseFrame(bytes.data(), bytes.size());
  EXPECT_EQ(d.seqn, 3);
  EXPECT_TRUE(d.seqnMixed);
  EXPECT_EQ(d.blockIdErrors, 0);  // the sequence number is no part of a block's ID
  // Every other block of 9 made 1: the number changes at each block, 3 still ahead.
  for (int s = 7; s < 12; ++s)
    for (int v = 0; v < 135; v += 2) bytes[BlockOffset(s, dvmeta::VideoBlockIndex(v))] &= 0xF3;  // 9 -> 1
  d = AnalyseFrame(bytes.data(), bytes.size());
  EXPECT_EQ(d.seqn, 3);
  EXPECT_TRUE(d.seqnMixed);
}

TEST(FrameDamage, WhollyConcealedFrame) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Ntsc, 1);
  ASSERT_EQ(bytes.size(), size_t(kFrameSize525));
  uint8_t* f = bytes.data();
  for (int s = 0; s < 10; ++s) {
    for (int v = 0; v < 135; ++v) SetSta(f, s, v, v % 2 ? 10 : 15);
    for (int k = 0; k < 9; ++k)
      for (int slot = 0; slot < 36; ++slot) {
        AudioSlot16(f, s, k, slot)[0] = 0x80;
        AudioSlot16(f, s, k, slot)[1] = 0x00;
      }
  }
  const FrameDamage d = AnalyseFrame(f, bytes.size());
  EXPECT_TRUE(d.videoFullyConcealed);
  EXPECT_TRUE(d.audioFullyConcealed);
  EXPECT_EQ(d.videoErrorBlocks, 1350);
  EXPECT_EQ(d.videoUncorrectedBlocks, 680);
  EXPECT_EQ(d.videoSta[10], 670);
  EXPECT_EQ(d.audioErrorSamplesTotal, 10 * 9 * 36);
  EXPECT_EQ(d.audioConcealedBlocks, 90);
  EXPECT_EQ(d.audioConcealedBlocksEven, 45);
}

TEST(FrameDamage, RemovedPacksAndBrokenBlocks) {
  const auto clean = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  ASSERT_EQ(clean.size(), size_t(kFrameSize625));
  struct Case {
    const char* name;
    void (*damage)(uint8_t*);
    bool sub, vaux, aaux, videoSource, audioSource, header;
    int idErrors;
  };
  const Case cases[] = {
      {"no subcode",
       [](uint8_t* f) {
         for (int s = 0; s < 12; ++s)
           for (int i = 0; i < 12; ++i) f[dvmeta::SyncBlockPackOffset(s, i)] = kPackNone;
       },
       true, false, false, false, false, false, 0},
      {"no VAUX",
       [](uint8_t* f) {
         for (int s = 0; s < 12; ++s)
           for (int b = 0; b < 3; ++b)
             for (int p = 0; p < 15; ++p)
               f[BlockOffset(s, kFirstVauxBlock + b) + kDifIdSize + p * kPackSize] = kPackNone;
       },
       false, true, false, true, false, false, 0},
      {"no AAUX",
       [](uint8_t* f) {
         for (int s = 0; s < 12; ++s)
           for (int k = 0; k < 9; ++k) f[BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize] = kPackNone;
       },
       false, false, true, false, true, false, 0},
      {"VAUX source packs only gone",
       [](uint8_t* f) {
         for (int s = 0; s < 12; ++s)
           for (int b = 0; b < 3; ++b)
             for (int p = 0; p < 15; ++p) {
               uint8_t& h = f[BlockOffset(s, kFirstVauxBlock + b) + kDifIdSize + p * kPackSize];
               if (h == kPackVauxSource || h == kPackVauxSourceControl) h = kPackNone;
             }
       },
       false, false, false, true, false, false, 0},
      {"header block of sequence 5", [](uint8_t* f) { f[BlockOffset(5, 0) + 1] = 0x47; }, false, false, false, false,
       false, true, 1},
      {"DSF of sequence 3", [](uint8_t* f) { f[BlockOffset(3, 0) + 3] &= 0x7F; }, false, false, false, false, false,
       true, 0},
      {"video block from another frame position", [](uint8_t* f) { f[BlockOffset(4, 40) + 2] = 99; }, false, false,
       false, false, false, false, 1},
      {"video blocks of another sequence and section",
       [](uint8_t* f) {
         f[BlockOffset(4, 41) + 1] ^= 0x10;
         f[BlockOffset(9, 149) + 1] ^= 0x80;
         f[BlockOffset(2, 7)] ^= 0x20;
       },
       false, false, false, false, false, false, 3},
      {"ID bits outside section, sequence and number",
       [](uint8_t* f) {
         f[BlockOffset(4, 41) + 1] ^= 0x0F;
         f[BlockOffset(4, 42)] ^= 0x10;
       },
       false, false, false, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = clean;
    c.damage(bytes.data());
    const FrameDamage d = AnalyseFrame(bytes.data(), bytes.size());
    EXPECT_EQ(d.noSubcodePacks, c.sub);
    EXPECT_EQ(d.noVauxPacks, c.vaux);
    EXPECT_EQ(d.noAauxPacks, c.aaux);
    EXPECT_EQ(d.noVideoSourceOrControl, c.videoSource);
    EXPECT_EQ(d.noAudioSourceOrControl, c.audioSource);
    EXPECT_EQ(d.headerDamaged, c.header);
    EXPECT_EQ(d.blockIdErrors, c.idErrors);
    EXPECT_EQ(d.damaged(), c.header || c.idErrors > 0);
    EXPECT_EQ(d.videoErrorBlocks, 0);
  }
  // Short, empty and foreign buffers.
  EXPECT_TRUE(AnalyseFrame(clean.data(), 50000).headerDamaged);
  EXPECT_FALSE(AnalyseFrame(nullptr, 0).readable);
  std::vector<uint8_t> zeros(kFrameSize625, 0);
  EXPECT_TRUE(AnalyseFrame(zeros.data(), zeros.size()).damaged());
}

TEST(FrameDamage, SubcodeIdsGiveTheAbsoluteTrackNumber) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Pal, 1);
  uint8_t* sub = bytes.data() + BlockOffset(0, kFirstSubcodeBlock) + kDifIdSize;
  const uint32_t value = (123456u << 1) | 1u;  // track 123456, blank flag continuous
  for (int syb = 0; syb < 3; ++syb) {
    const uint8_t byte = static_cast<uint8_t>(value >> (8 * syb));
    sub[syb * dvmeta::kSyncBlockSize] = static_cast<uint8_t>((sub[syb * dvmeta::kSyncBlockSize] & 0xF0) | (byte >> 4));
    sub[syb * dvmeta::kSyncBlockSize + 1] = static_cast<uint8_t>((byte << 4) | syb);
  }
  const FrameDamage d = AnalyseFrame(bytes.data(), bytes.size());
  ASSERT_TRUE(d.absoluteTrack.has_value());
  EXPECT_EQ(*d.absoluteTrack, 123456);
  EXPECT_TRUE(d.blankFlag);
}

TEST(FrameDamage, RecordingMarksAndCaptions) {
  auto bytes = FfmpegFrames(kotest::FfmpegDv::Pal, 3);
  ASSERT_EQ(bytes.size(), size_t(3) * kFrameSize625);
  auto firstPack = [&](uint8_t* f, uint8_t header) -> uint8_t* {
    for (int s = 0; s < 12; ++s)
      for (int k = 0; k < 9; ++k) {
        uint8_t* pack = f + BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize;
        if (pack[0] == header) return pack;
      }
    return nullptr;
  };
  uint8_t* f0 = bytes.data();
  uint8_t* f1 = f0 + kFrameSize625;
  uint8_t* f2 = f1 + kFrameSize625;
  EXPECT_FALSE(AnalyseFrame(f0, kFrameSize625).recStart);
  uint8_t* asc = firstPack(f0, kPackAauxSourceControl);
  ASSERT_NE(asc, nullptr);
  asc[2] &= 0x7F;                                    // REC ST
  firstPack(f1, kPackAauxSourceControl)[2] &= 0xBF;  // REC END
  // Caption packs in free VAUX slots: frame 0 with good parity, frame 1 with a byte of even parity.
  auto putCaption = [](uint8_t* f, uint8_t second) {
    for (int p = 0; p < 15; ++p) {
      uint8_t* pack = f + BlockOffset(0, kFirstVauxBlock + 2) + kDifIdSize + p * kPackSize;
      if (pack[0] != kPackNone) continue;
      const uint8_t caption[5] = {dvmeta::kPackCaption, 0x80, second, 0x80, 0x80};
      std::copy(caption, caption + 5, pack);
      return;
    }
    FAIL() << "no free VAUX pack";
  };
  putCaption(f0, 0x80);
  putCaption(f1, 0x81);
  const FrameDamage d0 = AnalyseFrame(f0, kFrameSize625), d1 = AnalyseFrame(f1, kFrameSize625, 1),
                    d2 = AnalyseFrame(f2, kFrameSize625, 2);
  EXPECT_TRUE(d0.recStart);
  EXPECT_FALSE(d0.recEnd);
  EXPECT_FALSE(d1.recStart);
  EXPECT_TRUE(d1.recEnd);
  EXPECT_TRUE(d0.captions);
  EXPECT_FALSE(d0.captionParityError);
  EXPECT_TRUE(d1.captionParityError);
  EXPECT_FALSE(d2.captions);
  EXPECT_FALSE(d0.damaged());
  dvmeta::DamageTracker tracker;
  EXPECT_TRUE(tracker.Add(d0).captionsOn);
  const auto c1 = tracker.Add(d1);
  EXPECT_FALSE(c1.captionsOn || c1.captionsOff);
  EXPECT_TRUE(tracker.Add(d2).captionsOff);
  EXPECT_EQ(tracker.runs()[0].framesWithCaptions, 2);
}

// Continuity through the tracker: frames with hand-set timecodes, track numbers and sequence
// numbers, and a change of audio rate that starts a run.
TEST(FrameDamage, TrackerFlagsRepeatsGapsAndRuns) {
  dvsynth::ClipOptions o;
  o.picture = dvsynth::PictureKind::StillPattern;
  o.timecode = {1, 0, 0, 0, false};
  auto clip = dvsynth::MakeClip(o, 8);
  o.sampleRate = 32000;
  o.firstFrame = 8;
  const auto tail = dvsynth::MakeClip(o, 2);
  // Frame 3 repeats frame 2's timecode, frame 5 skips ahead.
  const int timecodes[8] = {0, 1, 2, 2, 4, 9, 10, 11};
  for (int i = 0; i < 8; ++i) {
    uint8_t pack[5];
    dvmeta::EncodeTimecodePack(dvmeta::FramesToTimecode(90000 + timecodes[i], true, false), true, pack);
    for (int s = 0; s < 12; ++s)
      for (int sb = 0; sb < 12; ++sb) {
        uint8_t* at = clip.frame(i) + dvmeta::SyncBlockPackOffset(s, sb);
        if (at[0] == dvmeta::kPackTimecode) std::copy(pack, pack + 5, at);
      }
    // Sequence numbers 0, 1, 2, 2, 4, 5, 6, 7 in every video block.
    const int seqn = i == 3 ? 2 : i;
    for (int s = 0; s < 12; ++s)
      for (int v = 0; v < 135; ++v) {
        uint8_t& b0 = clip.frame(i)[BlockOffset(s, dvmeta::VideoBlockIndex(v))];
        b0 = static_cast<uint8_t>((b0 & 0xF0) | seqn);
      }
  }
  dvmeta::DamageTracker tracker;
  std::vector<dvmeta::Continuity> flags;
  for (int i = 0; i < 8; ++i) flags.push_back(tracker.Add(AnalyseFrame(clip.frame(i), clip.frameSize, i)));
  for (int i = 0; i < 2; ++i) flags.push_back(tracker.Add(AnalyseFrame(tail.frame(i), tail.frameSize, 8 + i)));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(flags[i].timecodeRepeated, i == 3);
    EXPECT_EQ(flags[i].timecodeNonConsecutive, i == 4 || i == 5 || i == 8);
    if (i < 8) {  // the tail keeps the synthesiser's own sequence numbers
      EXPECT_EQ(flags[i].seqnRepeated, i == 3);
      EXPECT_EQ(flags[i].seqnNonConsecutive, i == 4);  // 4 right after 2
    }
    EXPECT_EQ(flags[i].newRun, i == 0 || i == 8);
  }
  ASSERT_EQ(tracker.runs().size(), 2u);
  EXPECT_EQ(tracker.runs()[0].frames, 8);
  EXPECT_EQ(tracker.runs()[0].qualities.audioRate, 48000);
  EXPECT_EQ(tracker.runs()[1].firstFrame, 8);
  EXPECT_EQ(tracker.runs()[1].qualities.audioRate, 32000);
}

}  // namespace

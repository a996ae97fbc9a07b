#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvformat/DVFrame.h"
#include "dvmeta/BlockMerger.h"
#include "dvsynth/DvSynth.h"

namespace {

using namespace dvframe;
using Frame = std::vector<uint8_t>;

Frame Synthesised(dvsynth::TvSystem system = dvsynth::TvSystem::k625_50) {
  dvsynth::ClipOptions o;
  o.system = system;
  const auto clip = dvsynth::MakeClip(o, 1);
  return Frame(clip.frame(0), clip.frame(0) + clip.frameSize);
}

void DamageVideo(Frame& f, int sequence, int block, int sta = 7) {
  dvsynth::MarkVideoBlockDamaged(f.data(), sequence, block, sta);
}
void DamageAudio(Frame& f, int sequence, int k) { dvsynth::PutAudioErrorCodes(f.data(), sequence, k); }

dvmeta::MergeResult Merge(const std::vector<const Frame*>& readings, Frame& out) {
  std::vector<const uint8_t*> p;
  for (const auto* r : readings) p.push_back(r->data());
  out.resize(readings[0]->size());
  return dvmeta::BlockMerger().Merge(p, out.size(), out.data());
}

TEST(BlockMerger, CountsWhatTheDeckMarked) {
  Frame f = Synthesised();
  EXPECT_EQ(dvmeta::CountDamagedBlocks(f.data(), f.size()).total(), 0);
  DamageVideo(f, 0, 7);
  DamageVideo(f, 11, 149, 15);
  DamageVideo(f, 3, 21, 2);  // concealed with continuity is still a damaged block
  DamageAudio(f, 0, 0);
  DamageAudio(f, 6, 8);
  const auto d = dvmeta::CountDamagedBlocks(f.data(), f.size());
  EXPECT_EQ(d.videoBlocks, 3);
  EXPECT_EQ(d.audioBlocks, 2);
}

TEST(BlockMerger, TwelveBitErrorCode) {
  Frame f = Synthesised();
  dvsynth::SetTwelveBitAudio(f.data(), static_cast<int>(f.size()), true);
  EXPECT_EQ(dvmeta::CountDamagedBlocks(f.data(), f.size()).audioBlocks, 0);
  // The second sample of the third pair of block 2 in sequence 1: high byte 0x80, low nibble 0.
  uint8_t* data = f.data() + BlockOffset(1, AudioBlockIndex(2)) + kDifIdSize + kPackSize;
  data[6 + 1] = 0x80;
  data[6 + 2] &= 0xF0;
  EXPECT_EQ(dvmeta::CountDamagedBlocks(f.data(), f.size()).audioBlocks, 1);
}

// Damaged in every reading, in different sequences and audio blocks: the merge is the clean frame.
TEST(BlockMerger, DamagedEverywhereInDifferentPlacesComesOutClean) {
  for (auto system : {dvsynth::TvSystem::k625_50, dvsynth::TvSystem::k525_60}) {
    SCOPED_TRACE(system == dvsynth::TvSystem::k625_50 ? "625/50" : "525/60");
    const Frame clean = Synthesised(system);
    const int sequences = SequencesForFrameSize(static_cast<int>(clean.size()));
    Frame a = clean, b = clean, c = clean;
    for (int s = 0; s < sequences; ++s) {
      Frame& which = s % 3 == 0 ? a : s % 3 == 1 ? b : c;
      for (int block = 7; block < 150; block += 9)
        if ((block - 6) % 16 != 0) DamageVideo(which, s, block);
      DamageAudio(which, s, s % 9);
    }
    Frame out;
    const auto r = Merge({&a, &b, &c}, out);
    EXPECT_EQ(out, clean);
    EXPECT_EQ(r.after.total(), 0);
    const Frame* base = std::vector<const Frame*>{&a, &b, &c}[r.base];
    EXPECT_EQ(r.replacedBlocks, dvmeta::CountDamagedBlocks(base->data(), base->size()).total());
    EXPECT_EQ(r.donors[r.base], 0);
  }
}

TEST(BlockMerger, StartsFromTheFewestDamagedFirstOnATie) {
  const Frame clean = Synthesised();
  Frame a = clean, b = clean, c = clean;
  DamageVideo(a, 0, 7);
  DamageVideo(a, 0, 8);
  DamageVideo(b, 1, 7);
  DamageVideo(c, 2, 7);
  Frame out;
  auto r = Merge({&a, &b, &c}, out);
  EXPECT_EQ(r.base, 1u);
  EXPECT_EQ(r.donors, (std::vector<int>{1, 0, 0}));  // b's one block from a, the first clean one
  EXPECT_EQ(out, clean);

  // A block damaged in every reading stays as the base has it, and is counted.
  DamageVideo(b, 0, 7, 10);
  DamageVideo(c, 0, 7, 15);
  DamageAudio(a, 3, 3);
  DamageAudio(b, 3, 3);
  DamageAudio(c, 3, 3);
  r = Merge({&a, &b, &c}, out);
  EXPECT_EQ(r.base, 0u);  // three damaged blocks each
  EXPECT_EQ(r.after.videoBlocks, 1);
  EXPECT_EQ(r.after.audioBlocks, 1);
  EXPECT_EQ(std::memcmp(out.data() + BlockOffset(0, 7), a.data() + BlockOffset(0, 7), kDifBlockSize), 0);
  EXPECT_EQ(std::memcmp(out.data() + BlockOffset(0, 8), clean.data() + BlockOffset(0, 8), kDifBlockSize), 0);

  // One reading alone is taken as it is.
  r = Merge({&a}, out);
  EXPECT_EQ(out, a);
  EXPECT_EQ(r.after.total(), dvmeta::CountDamagedBlocks(a.data(), a.size()).total());
}

}  // namespace

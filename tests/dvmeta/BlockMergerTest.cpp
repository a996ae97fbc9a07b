#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvformat/DVFrame.h"
#include "dvmeta/BlockMerger.h"
#include "dvsynth/DvSynth.h"

namespace {

using namespace kotessel::dvformat;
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

int Damaged(const Frame& f) { return dvmeta::DamagedBlocks(dvmeta::AnalyseFrame(f.data(), f.size())); }

dvmeta::MergeResult Merge(const std::vector<const Frame*>& readings, Frame& out) {
  std::vector<const uint8_t*> p;
  for (const auto* r : readings) p.push_back(r->data());
  out.resize(readings[0]->size());
  return dvmeta::BlockMerger().Merge(p, out.size(), out.data());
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
    EXPECT_EQ(r.unmendedBlocks, 0);
    const Frame* base = std::vector<const Frame*>{&a, &b, &c}[r.base];
    EXPECT_EQ(r.replacedBlocks, Damaged(*base));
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
  EXPECT_EQ(r.unmendedBlocks, 2);
  const auto after = dvmeta::AnalyseFrame(out.data(), out.size());
  EXPECT_EQ(after.videoErrorBlocks, 1);
  EXPECT_EQ(after.audioErrorBlocks, 1);
  EXPECT_EQ(std::memcmp(out.data() + BlockOffset(0, 7), a.data() + BlockOffset(0, 7), kDifBlockSize), 0);
  EXPECT_EQ(std::memcmp(out.data() + BlockOffset(0, 8), clean.data() + BlockOffset(0, 8), kDifBlockSize), 0);

  // One reading alone is taken as it is.
  r = Merge({&a}, out);
  EXPECT_EQ(out, a);
  EXPECT_EQ(Damaged(out), 3);
  EXPECT_EQ(r.replacedBlocks, 0);
}

// Bytes that are not DV (a transfer's lost frame) show no STA and no error code, yet are never
// preferred to a reading that is DV, however damaged.
TEST(BlockMerger, NeverStartsFromBytesThatAreNotDV) {
  const Frame clean = Synthesised();
  Frame lost(clean.size(), 0), damaged = clean;
  for (int blk = 7; blk < 150; ++blk)
    if ((blk - 6) % 16 != 0) DamageVideo(damaged, 0, blk);
  Frame out;
  const auto r = Merge({&lost, &damaged}, out);
  EXPECT_EQ(r.base, 1u);
  EXPECT_EQ(out, damaged);
  EXPECT_EQ(r.replacedBlocks, 0);

  // Nor does a zeroed block inside a reading that is DV stand in for a damaged one.
  Frame holed = clean;
  std::memset(holed.data() + BlockOffset(0, 7), 0, kDifBlockSize);
  EXPECT_EQ(Merge({&damaged, &holed}, out).base, 1u);  // one block with a wrong ID against 134
  Frame one = clean;
  DamageVideo(one, 0, 7);
  const auto r2 = Merge({&lost, &one, &holed}, out);
  EXPECT_EQ(r2.base, 1u);
  EXPECT_EQ(r2.unmendedBlocks, 1);
  EXPECT_EQ(out, one);
}

}  // namespace

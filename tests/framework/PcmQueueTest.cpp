#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PcmQueue.h"

using namespace kofw;

namespace {

// Stereo PCM whose left sample is the running sample index and right its complement, so any
// cut or join in the wrong place shows in the values.
std::shared_ptr<std::vector<int16_t>> Ramp(int first, int samples) {
  auto v = std::make_shared<std::vector<int16_t>>();
  for (int i = 0; i < samples; ++i) {
    v->push_back(int16_t(first + i));
    v->push_back(int16_t(~(first + i)));
  }
  return v;
}

PcmQueue::Block BlockOf(const std::shared_ptr<std::vector<int16_t>>& v) {
  PcmQueue::Block b;
  b.owner = v;
  b.pcm = reinterpret_cast<const uint8_t*>(v->data());
  b.bytes = v->size() * 2;
  return b;
}

const WaveFormat kStereo48 = Pcm16Format(2, 48000);

}  // namespace

TEST(PcmQueue, PopsCutAndJoinAcrossBlockBoundaries) {
  struct Case {
    const char* what;
    std::vector<int> blocks;
    std::vector<int> pops;
  } cases[] = {
      {"exactly one block", {1920, 1920}, {1920, 1920}},
      {"inside then up to the boundary", {1920, 1920}, {100, 1820, 1920}},
      {"across one boundary", {1920, 1920, 1920}, {2000, 3760}},
      {"across two boundaries at once", {1920, 1600, 1920}, {5440}},
      {"single samples", {3, 2}, {1, 1, 1, 1, 1}},
      {"odd sizes", {1896, 1944, 1920}, {1601, 1601, 1601, 957}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcmQueue q;
    int total = 0;
    for (int n : c.blocks) {
      ASSERT_TRUE(q.Push(kStereo48, BlockOf(Ramp(total, n))));
      total += n;
    }
    EXPECT_EQ(q.sampleCount(), total);
    int next = 0;
    for (int n : c.pops) {
      std::vector<int16_t> out(size_t(n) * 2 + 2, 0x5A5A);
      ASSERT_TRUE(q.Pop(n, reinterpret_cast<uint8_t*>(out.data())));
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[2 * i], int16_t(next + i)) << "sample " << next + i;
        ASSERT_EQ(out[2 * i + 1], int16_t(~(next + i)));
      }
      EXPECT_EQ(out[2 * n], 0x5A5A) << "wrote past n samples";
      next += n;
      EXPECT_EQ(q.sampleCount(), total - next);
      EXPECT_EQ(q.byteCount(), size_t(total - next) * 4);
    }
  }
}

TEST(PcmQueue, RefusesPopsItCannotFillAndKeepsItsContent) {
  PcmQueue q;
  q.Push(kStereo48, BlockOf(Ramp(0, 100)));
  uint8_t buf[1024];
  for (int n : {0, -1, 101, 1 << 30}) EXPECT_FALSE(q.Pop(n, buf)) << n;
  EXPECT_EQ(q.sampleCount(), 100);
  std::vector<int16_t> out(200);
  ASSERT_TRUE(q.Pop(100, reinterpret_cast<uint8_t*>(out.data())));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[198], 99);
  PcmQueue empty;
  EXPECT_FALSE(empty.Pop(1, buf));
}

TEST(PcmQueue, ReleasesEachBlockOnceConsumedOrReset) {
  PcmQueue q;
  auto a = Ramp(0, 10), b = Ramp(10, 10);
  std::weak_ptr<std::vector<int16_t>> wa = a, wb = b;
  q.Push(kStereo48, BlockOf(a));
  q.Push(kStereo48, BlockOf(b));
  a.reset();
  b.reset();
  uint8_t buf[200];
  q.Pop(9, buf);
  EXPECT_FALSE(wa.expired());
  q.Pop(1, buf);
  EXPECT_TRUE(wa.expired());
  EXPECT_FALSE(wb.expired());
  q.Reset();
  EXPECT_TRUE(wb.expired());
  EXPECT_EQ(q.sampleCount(), 0);
  EXPECT_EQ(q.blockCount(), 0u);
}

TEST(PcmQueue, ANewFormatStartsTheQueueOver) {
  PcmQueue q;
  q.Push(kStereo48, BlockOf(Ramp(0, 50)));
  WaveFormat f44 = Pcm16Format(2, 44100);
  q.Push(f44, BlockOf(Ramp(1000, 30)));
  EXPECT_EQ(q.format(), f44);
  EXPECT_EQ(q.sampleCount(), 30);
  std::vector<int16_t> out(60);
  ASSERT_TRUE(q.Pop(30, reinterpret_cast<uint8_t*>(out.data())));
  EXPECT_EQ(out[0], 1000);
}

TEST(PcmQueue, IgnoresUncuttableFormatsAndPartialSampleFrames) {
  PcmQueue q;
  WaveFormat bad = kStereo48;
  bad.bitsPerSample = 8;
  EXPECT_FALSE(q.Push(bad, BlockOf(Ramp(0, 10))));
  EXPECT_EQ(q.sampleCount(), 0);
  PcmQueue::Block b = BlockOf(Ramp(0, 10));
  b.bytes -= 3;  // last sample frame incomplete
  EXPECT_TRUE(q.Push(kStereo48, b));
  EXPECT_EQ(q.sampleCount(), 9);
  EXPECT_EQ(q.byteCount(), 36u);
}

TEST(PcmQueue, FrontTimeFollowsTheSamplesAlreadyTaken) {
  PcmQueue q;
  PcmQueue::Block b = BlockOf(Ramp(0, 1920));
  b.timeValid = true;
  b.timeMs = 1000.0;
  b.discontinuity = true;
  q.Push(kStereo48, b);
  q.Push(kStereo48, BlockOf(Ramp(1920, 1920)));
  std::vector<uint8_t> buf(1920 * 4);
  PcmQueue::Front f;
  ASSERT_TRUE(q.Pop(480, buf.data(), &f));
  EXPECT_TRUE(f.timeValid);
  EXPECT_DOUBLE_EQ(f.timeMs, 1000.0);
  EXPECT_TRUE(f.discontinuity);
  ASSERT_TRUE(q.Pop(480, buf.data(), &f));
  EXPECT_DOUBLE_EQ(f.timeMs, 1010.0);
  EXPECT_FALSE(f.discontinuity);  // only the block's first samples start after the break
  ASSERT_TRUE(q.Pop(960, buf.data(), &f));
  ASSERT_TRUE(q.Pop(10, buf.data(), &f));
  EXPECT_FALSE(f.timeValid);  // second block carried no time
}

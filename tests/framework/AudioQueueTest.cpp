#include <cstring>
#include <vector>

#include "FrameworkTest.h"

using namespace kofw_test;
using kocom::ComPtr;

namespace {

const uint8_t kHeader48Stereo[18] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 0, 0};

// A block as the demuxer builds it: header, then stereo PCM whose left sample is the running
// index from `first` and right its complement.
ComPtr<IKoAudioData> Block(int first, int samples, const uint8_t* header = kHeader48Stereo) {
  ComPtr<IKoAudioData> b = Create<IKoAudioData>(CLSID_KoAudioData);
  b->Allocate(18 + samples * 4);
  BYTE* p = nullptr;
  b->GetBuffer(&p);
  std::memcpy(p, header, 18);
  int16_t* pcm = reinterpret_cast<int16_t*>(p + 18);
  for (int i = 0; i < samples; ++i) {
    pcm[2 * i] = int16_t(first + i);
    pcm[2 * i + 1] = int16_t(~(first + i));
  }
  return b;
}

class AudioQueue : public FrameworkTest {
 protected:
  void SetUp() override {
    q = Create<IKoAudioQueue>(CLSID_KoAudioQueue);
    ASSERT_TRUE(q);
  }
  void TearDown() override {
    q = nullptr;
    FrameworkTest::TearDown();
  }
  LONG Count() {
    LONG n = -1;
    q->GetSampleCount(&n);
    return n;
  }
  ComPtr<IKoAudioQueue> q;
};

}  // namespace

TEST_F(AudioQueue, PopsExactSampleCountsWithTheirHeaderAcrossBlocks) {
  struct Case {
    const char* what;
    std::vector<int> blocks;
    std::vector<int> pops;
  } cases[] = {
      {"whole blocks", {1920, 1920}, {1920, 1920}},
      {"inside a block, then to its end", {1920, 1920}, {1000, 920, 1920}},
      {"across a boundary", {1920, 1920}, {1921, 1919}},
      {"across several blocks", {1600, 1602, 1602, 1602}, {6406}},
      {"host block sizes", {1896, 1944, 1920, 1920}, {1024, 1024, 1024, 1024, 1024, 1024, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    q->Reset();
    int total = 0;
    for (int n : c.blocks) {
      ASSERT_EQ(q->Push(Block(total, n).get()), S_OK);
      total += n;
    }
    EXPECT_EQ(Count(), total);
    int next = 0;
    for (int n : c.pops) {
      ComPtr<IKoAudioData> out;
      ASSERT_EQ(q->PopSamples(n, out.put()), S_OK);
      ASSERT_TRUE(out) << "pop of " << n << " with " << total - next << " queued";
      LONG size = 0, type = 0;
      out->GetSize(&size);
      out->GetMediaType(&type);
      EXPECT_EQ(size, 18 + n * 4);
      EXPECT_EQ(type, 101);
      BYTE* p = nullptr;
      out->GetBuffer(&p);
      EXPECT_EQ(0, memcmp(p, kHeader48Stereo, 18));
      const int16_t* pcm = reinterpret_cast<const int16_t*>(p + 18);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(pcm[2 * i], int16_t(next + i));
        ASSERT_EQ(pcm[2 * i + 1], int16_t(~(next + i)));
      }
      next += n;
      EXPECT_EQ(Count(), total - next);
    }
    ComPtr<IKoAudioData> rest;
    q->PopSamples(Count(), rest.put());
  }
}

TEST_F(AudioQueue, GivesNothingUntilEnoughIsQueued) {
  ComPtr<IKoAudioData> out;
  EXPECT_EQ(q->PopSamples(1, out.put()), S_OK);
  EXPECT_FALSE(out);
  q->Push(Block(0, 1920).get());
  for (LONG n : {1921, 0, -1}) {
    EXPECT_EQ(q->PopSamples(n, out.put()), S_OK);
    EXPECT_FALSE(out) << n;
  }
  EXPECT_EQ(Count(), 1920);
  q->Push(Block(1920, 1).get());
  EXPECT_EQ(q->PopSamples(1921, out.put()), S_OK);
  EXPECT_TRUE(out);
  EXPECT_EQ(q->PopSamples(1, nullptr), E_POINTER);
}

TEST_F(AudioQueue, HoldsAReferenceUntilTheBlockIsConsumed) {
  ComPtr<IKoAudioData> b = Block(0, 100);
  ULONG before = RefCount(b.get());
  q->Push(b.get());
  EXPECT_EQ(RefCount(b.get()), before + 1);
  ComPtr<IKoAudioData> out;
  q->PopSamples(60, out.put());
  EXPECT_EQ(RefCount(b.get()), before + 1);
  q->PopSamples(40, out.put());
  EXPECT_EQ(RefCount(b.get()), before);
  q->Push(b.get());
  q->Reset();
  EXPECT_EQ(RefCount(b.get()), before);
  EXPECT_EQ(Count(), 0);
}

TEST_F(AudioQueue, PoppedBlocksCarryTimesFromTheQueuedOnes) {
  ComPtr<IKoAudioData> b = Block(0, 1920);
  b->SetTime(1000.0);
  b->SetDiscontinuity(-1);
  q->Push(b.get());
  q->Push(Block(1920, 1920).get());
  ComPtr<IKoAudioData> out;
  q->PopSamples(480, out.put());
  SHORT valid = 0, disc = 0;
  double t = 0, d = 0;
  out->GetTimeValid(&valid);
  out->GetTime(&t);
  out->GetDiscontinuity(&disc);
  out->GetDuration(&d);
  EXPECT_NE(valid, 0);
  EXPECT_EQ(t, 1000.0);
  EXPECT_NE(disc, 0);
  EXPECT_EQ(d, 10.0);
  q->PopSamples(960, out.put());
  out->GetTime(&t);
  out->GetDiscontinuity(&disc);
  EXPECT_EQ(t, 1010.0);
  EXPECT_EQ(disc, 0);
  double ms = 0;
  q->GetDurationMs(&ms);
  EXPECT_EQ(ms, 50.0);  // 2400 samples left
}

TEST_F(AudioQueue, AnotherFormatStartsTheQueueOverAndBadBlocksAreRefused) {
  q->Push(Block(0, 500).get());
  const uint8_t mono32[18] = {1, 0, 1, 0, 0x00, 0x7D, 0, 0, 0x00, 0xFA, 0, 0, 2, 0, 16, 0, 0, 0};
  ComPtr<IKoAudioData> m = Create<IKoAudioData>(CLSID_KoAudioData);
  m->Allocate(18 + 200);
  BYTE* p = nullptr;
  m->GetBuffer(&p);
  std::memcpy(p, mono32, 18);
  ASSERT_EQ(q->Push(m.get()), S_OK);
  LONG rate = 0, ch = 0;
  q->GetSampleRate(&rate);
  q->GetChannels(&ch);
  EXPECT_EQ(rate, 32000);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(Count(), 100);
  ComPtr<IKoAudioData> out;
  q->PopSamples(100, out.put());
  out->GetBuffer(&p);
  EXPECT_EQ(0, memcmp(p, mono32, 18));

  uint8_t eightBit[18];
  std::memcpy(eightBit, kHeader48Stereo, 18);
  eightBit[14] = 8;
  ComPtr<IKoAudioData> shortBlock = Create<IKoAudioData>(CLSID_KoAudioData);
  shortBlock->Allocate(10);
  ComPtr<IKoAudioData> empty = Create<IKoAudioData>(CLSID_KoAudioData);
  EXPECT_EQ(q->Push(Block(0, 10, eightBit).get()), E_INVALIDARG);
  EXPECT_EQ(q->Push(shortBlock.get()), E_INVALIDARG);
  EXPECT_EQ(q->Push(empty.get()), E_INVALIDARG);
  EXPECT_EQ(q->Push(nullptr), E_POINTER);
  EXPECT_EQ(Count(), 0);
}

TEST_F(AudioQueue, PopBlockHandsOutTheRestOfTheOldestBlock) {
  q->Push(Block(0, 300).get());
  q->Push(Block(300, 200).get());
  ComPtr<IKoAudioData> out;
  q->PopSamples(100, out.put());
  LONG blocks = 0, size = 0;
  q->GetBlockCount(&blocks);
  EXPECT_EQ(blocks, 2);
  ASSERT_EQ(q->PopBlock(out.put()), S_OK);
  out->GetSize(&size);
  EXPECT_EQ(size, 18 + 200 * 4);
  BYTE* p = nullptr;
  out->GetBuffer(&p);
  EXPECT_EQ(reinterpret_cast<int16_t*>(p + 18)[0], 100);
  q->GetBlockCount(&blocks);
  EXPECT_EQ(blocks, 1);
}

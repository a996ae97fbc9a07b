// One CDVDemuxer driven from several threads: frames in, audio and video out, the stream table
// read and the demuxer restarted, all at once.
#include <algorithm>
#include <chrono>
#include <future>
#include <random>

#include "ConcurrencyHost.h"
#include "ServerErrors.h"
#include "dvsynth/DvSynth.h"

namespace conctest {
namespace {

using namespace kotest::server_errors;

class DemuxerThreads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterModules();
    dvsynth::ClipOptions options;
    options.system = dvsynth::TvSystem::k625_50;
    options.picture = dvsynth::PictureKind::StillPattern;
    options.audio = dvsynth::AudioKind::Counter;
    clip_ = new dvsynth::Clip(dvsynth::MakeClip(options, 80));
  }
  static void TearDownTestSuite() {
    delete clip_;
    clip_ = nullptr;
  }

  static ComPtr<IDVDemuxer> NewDemuxer() {
    ComPtr<IDVDemuxer> d;
    EXPECT_EQ(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDemuxer, d.put_void()), S_OK);
    return d;
  }
  static HRESULT Send(IDVDemuxer* d, size_t frame) {
    auto sample = FrameSample(clip_->frame(frame), clip_->frameSize, frame * 40.0);
    return d->SendData(sample.get(), nullptr);
  }
  // Every block must hold exactly the synthesised PCM at the place its time names.
  static void ExpectBlockMatchesClip(const AudioBlock& b) {
    const size_t first = static_cast<size_t>(b.startSample) * 2;
    ASSERT_LE(first + b.pcm.size(), clip_->pcm.size()) << "block at " << b.time << " ms runs past the clip";
    EXPECT_TRUE(std::equal(b.pcm.begin(), b.pcm.end(), clip_->pcm.begin() + first))
        << "block at " << b.time << " ms of " << b.pcm.size() / 2 << " samples holds other audio";
  }

  static dvsynth::Clip* clip_;
};

dvsynth::Clip* DemuxerThreads::clip_ = nullptr;

// One feeder, three audio takers, a video taker and a table reader. Taken together, the blocks
// tile the clip's audio exactly (nothing lost, nothing handed out twice) and the video frames
// come out in the order they went in.
TEST_F(DemuxerThreads, SendAndReceiveFromManyThreadsLosesAndRepeatsNothing) {
  Watchdog dog(120);
  auto demuxer = NewDemuxer();
  ASSERT_TRUE(demuxer);
  std::atomic<bool> fed{false};
  std::mutex blocksLock;
  std::vector<AudioBlock> blocks;

  std::thread feeder([&] {
    for (size_t i = 0; i < clip_->frameCount(); ++i) EXPECT_EQ(Send(demuxer.get(), i), S_OK);
    fed = true;
  });
  std::vector<std::thread> takers;
  for (int t = 0; t < 3; ++t) {
    takers.emplace_back([&, t] {
      std::mt19937 rng(t);
      while (true) {
        const bool last = fed;
        ComPtr<IUnknown> out;
        if (t == 2)
          demuxer->ReceiveAudio(std::uniform_int_distribution<int>(1, 90)(rng) * 0.5, out.put());
        else
          demuxer->ReceiveAudioSamples(std::uniform_int_distribution<int>(1, 3000)(rng), out.put());
        if (out) {
          AudioBlock b;
          if (ReadAudioBlock(out.get(), 48000, &b)) {
            std::lock_guard<std::mutex> g(blocksLock);
            blocks.push_back(std::move(b));
          }
        } else if (last) {
          break;
        }
      }
    });
  }
  std::thread video([&] {
    size_t next = 0;
    while (next < clip_->frameCount()) {
      ComPtr<IUnknown> out;
      demuxer->ReceiveVideo(out.put());
      if (!out) {
        std::this_thread::yield();
        continue;
      }
      ComPtr<IKoMediaData> frame;
      ASSERT_EQ(out->QueryInterface(IID_IKoMediaData, frame.put_void()), S_OK);
      BYTE* buf = nullptr;
      frame->GetBuffer(&buf);
      ASSERT_TRUE(std::equal(buf, buf + clip_->frameSize, clip_->frame(next))) << "video frame " << next;
      ++next;
    }
  });
  std::thread table([&] {
    while (!fed) {
      LONG count = -1, type = -1;
      VARIANT_BOOL present = 0;
      demuxer->get_StreamsCount(&count);
      demuxer->StreamPresent(1, &present);
      demuxer->StreamMediaTypeByID(1, &type);
      EXPECT_TRUE(count >= 0 && count <= 2);
      EXPECT_TRUE(type == 0 || type == 100);
      ComPtr<IUnknown> setting;
      demuxer->StreamSettingByID(1, setting.put());
    }
  });
  feeder.join();
  for (auto& t : takers) t.join();
  video.join();
  table.join();

  ComPtr<IUnknown> rest;
  demuxer->ReceiveAudioSamples(0, rest.put());
  if (rest) {
    AudioBlock b;
    ASSERT_TRUE(ReadAudioBlock(rest.get(), 48000, &b));
    blocks.push_back(std::move(b));
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const AudioBlock& a, const AudioBlock& b) { return a.startSample < b.startSample; });
  int64_t next = 0;
  for (const AudioBlock& b : blocks) {
    ASSERT_EQ(b.startSample, next) << "gap or overlap before the block at " << b.time << " ms";
    ExpectBlockMatchesClip(b);
    next += static_cast<int64_t>(b.pcm.size() / 2);
  }
  EXPECT_EQ(next * 2, static_cast<int64_t>(clip_->pcm.size()));
}

// Restarts between sends and receives: whatever comes out is still one coherent block whose
// content is the audio its time names.
TEST_F(DemuxerThreads, RestartAmidSendsAndReceivesKeepsEveryBlockCoherent) {
  Watchdog dog(120);
  auto demuxer = NewDemuxer();
  ASSERT_TRUE(demuxer);
  std::atomic<bool> fed{false};
  std::atomic<int> received{0};

  std::thread feeder([&] {
    // The object's mutex is not fair: a feeder that takes it straight back can starve the
    // takers for a whole pass. So the clip is fed again (its audio clock re-anchored at the
    // first frame) until some block has come out.
    for (int pass = 0; pass < 1000 && (pass == 0 || received == 0); ++pass) {
      if (pass > 0) {
        EXPECT_EQ(demuxer->ClearStream(1), S_OK);
      }
      for (size_t i = 0; i < clip_->frameCount(); ++i) EXPECT_EQ(Send(demuxer.get(), i), S_OK);
    }
    fed = true;
  });
  std::thread restarter([&] {
    while (!fed) {
      EXPECT_EQ(demuxer->Restart(), S_OK);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      demuxer->ClearStream(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> takers;
  for (int t = 0; t < 2; ++t) {
    takers.emplace_back([&, t] {
      std::mt19937 rng(100 + t);
      while (!fed) {
        ComPtr<IUnknown> out;
        demuxer->ReceiveAudioSamples(t ? 0 : std::uniform_int_distribution<int>(1, 2500)(rng), out.put());
        ComPtr<IUnknown> frame;
        demuxer->ReceiveVideo(frame.put());
        if (!out) continue;
        AudioBlock b;
        if (ReadAudioBlock(out.get(), 48000, &b)) {
          ExpectBlockMatchesClip(b);
          ++received;
        }
      }
    });
  }
  feeder.join();
  restarter.join();
  for (auto& t : takers) t.join();
  EXPECT_GT(received.load(), 0);
}

// A thread held inside one demuxer's SendData (its argument's QueryInterface waits) keeps that
// demuxer's other callers waiting, and no one else's.
TEST_F(DemuxerThreads, OneBusyDemuxerBlocksOnlyItself) {
  Watchdog dog(120);
  auto busy = NewDemuxer();
  auto other = NewDemuxer();
  ASSERT_TRUE(busy && other);
  Gate gate;
  auto held = std::async(std::launch::async, [&] { return busy->SendData(&gate, nullptr); });
  gate.WaitEntered();
  auto waiting = std::async(std::launch::async, [&] {
    LONG count = -1;
    busy->get_StreamsCount(&count);
    return count;
  });

  for (size_t i = 0; i < 10; ++i) ASSERT_EQ(Send(other.get(), i), S_OK);
  ComPtr<IUnknown> out;
  other->ReceiveAudio(200.0, out.put());
  AudioBlock b;
  ASSERT_TRUE(ReadAudioBlock(out.get(), 48000, &b));
  EXPECT_EQ(b.pcm.size(), 9600u * 2);

  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "a call on the busy demuxer ran beside the one holding it";
  gate.Open();
  EXPECT_EQ(held.get(), kInvalidArgument);
  EXPECT_EQ(waiting.get(), 0);
}

}  // namespace
}  // namespace conctest

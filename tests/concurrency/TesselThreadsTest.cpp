// One CTessel read from several threads at once (video, audio, seeks, skips, properties, closing
// and reopening), and two CTessels that must not wait for each other.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <random>

#include "ConcurrencyHost.h"
#include "ServerErrors.h"
#include "TempDir.h"
#include "dvsynth/DvSynth.h"

namespace conctest {
namespace {

using namespace kotest::server_errors;

class TesselThreads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterModules();
    dir_ = new kotest::TempDir;
    dvsynth::ClipOptions options;
    options.system = dvsynth::TvSystem::k625_50;
    options.picture = dvsynth::PictureKind::StillPattern;
    options.audio = dvsynth::AudioKind::Counter;
    clip_ = new dvsynth::Clip(dvsynth::MakeClip(options, 50));
    path_ = dir_->file("clip.dv");
    ASSERT_TRUE(dvsynth::WriteClip(*clip_, path_));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }

  static ComPtr<ITessel> NewTessel() {
    ComPtr<ITessel> t;
    EXPECT_EQ(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, t.put_void()), S_OK);
    return t;
  }

  // A stored frame: its end time names the frame, and its bytes are that frame of the file.
  static void ExpectFrameMatchesClip(IUnknown* block) {
    ComPtr<IKoMediaData> frame;
    ASSERT_EQ(block->QueryInterface(IID_IKoMediaData, frame.put_void()), S_OK);
    double time = 0, duration = 0;
    frame->GetTime(&time);
    frame->GetDuration(&duration);
    const double end = (time + duration) / 40.0;
    const long p = std::lround(end) - 1;
    ASSERT_NEAR(end, p + 1, 1e-9) << "video block " << time << " + " << duration << " ms does not end on a frame";
    ASSERT_TRUE(p >= 0 && static_cast<size_t>(p) < clip_->frameCount());
    ASSERT_GE(duration, 0.0);
    ASSERT_LE(duration, 40.0 + 1e-9);
    BYTE* buf = nullptr;
    LONG size = 0;
    frame->GetBuffer(&buf);
    frame->GetSize(&size);
    ASSERT_EQ(size, clip_->frameSize);
    EXPECT_TRUE(std::equal(buf, buf + size, clip_->frame(p))) << "video block of frame " << p << " holds another frame";
  }

  static void ExpectAudioMatchesClip(const AudioBlock& b) {
    const size_t first = static_cast<size_t>(b.startSample) * 2;
    ASSERT_LE(first + b.pcm.size(), clip_->pcm.size()) << "block at " << b.time << " ms runs past the file";
    EXPECT_TRUE(std::equal(b.pcm.begin(), b.pcm.end(), clip_->pcm.begin() + first))
        << "audio block at " << b.time << " ms of " << b.pcm.size() / 2 << " samples holds other audio";
  }

  static kotest::TempDir* dir_;
  static dvsynth::Clip* clip_;
  static std::string path_;
};

kotest::TempDir* TesselThreads::dir_ = nullptr;
dvsynth::Clip* TesselThreads::clip_ = nullptr;
std::string TesselThreads::path_;

// Without seeks, the audio blocks that two readers take between them tile the file's audio, and
// the video frames two readers take are each frame once, in the file's order per reader.
TEST_F(TesselThreads, ReadersShareOnePositionWithoutLosingOrRepeating) {
  Watchdog dog(180);
  auto tessel = NewTessel();
  ASSERT_TRUE(tessel);
  ASSERT_EQ(tessel->OpenFile(Name(path_).get()), S_OK);
  ASSERT_EQ(tessel->put_CompressedVideo(VARIANT_TRUE), S_OK);

  std::mutex lock;
  std::vector<AudioBlock> blocks;
  std::vector<long> frames;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      while (true) {
        ComPtr<IUnknown> out;
        if (t)
          tessel->ReadAudio(std::uniform_int_distribution<int>(1, 120)(rng) * 0.5, out.put());
        else
          tessel->ReadAudioSamples(std::uniform_int_distribution<int>(0, 4000)(rng), out.put());
        if (!out) break;
        AudioBlock b;
        if (!ReadAudioBlock(out.get(), 48000, &b)) break;
        std::lock_guard<std::mutex> g(lock);
        blocks.push_back(std::move(b));
      }
    });
    threads.emplace_back([&] {
      long last = -1;
      while (true) {
        ComPtr<IUnknown> out;
        EXPECT_EQ(tessel->ReadVideo(out.put()), S_OK);
        if (!out) break;
        ExpectFrameMatchesClip(out.get());
        double time = 0, duration = 0;
        ComPtr<IKoMediaSample> s;
        out->QueryInterface(IID_IKoMediaSample, s.put_void());
        s->GetTime(&time);
        s->GetDuration(&duration);
        const long p = std::lround((time + duration) / 40.0) - 1;
        EXPECT_GT(p, last) << "one reader saw the file go backwards";
        last = p;
        std::lock_guard<std::mutex> g(lock);
        frames.push_back(p);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      double v = 0, a = 0, d = 0;
      LONG status = -1;
      tessel->get_videoCurrentTime(&v);
      tessel->get_audioCurrentTime(&a);
      tessel->get_videoDuration(&d);
      tessel->get_Status(&status);
      EXPECT_EQ(status, 1);
      EXPECT_DOUBLE_EQ(d, 2000.0);
      EXPECT_TRUE(v >= 0 && v <= 2000.0 && a >= 0 && a <= 2000.0) << v << " " << a;
    }
  });
  for (auto& t : threads) t.join();

  std::sort(frames.begin(), frames.end());
  ASSERT_EQ(frames.size(), clip_->frameCount());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], static_cast<long>(i));
  std::sort(blocks.begin(), blocks.end(),
            [](const AudioBlock& a, const AudioBlock& b) { return a.startSample < b.startSample; });
  int64_t next = 0;
  for (const AudioBlock& b : blocks) {
    ASSERT_EQ(b.startSample, next) << "gap or overlap before the audio block at " << b.time << " ms";
    ExpectAudioMatchesClip(b);
    next += static_cast<int64_t>(b.pcm.size() / 2);
  }
  EXPECT_EQ(next * 2, static_cast<int64_t>(clip_->pcm.size()));
}

// Seeks, skips, closing and reopening beside the readers: every block handed out is still the
// file's data at the time it carries.
TEST_F(TesselThreads, SeeksSkipsAndReopeningBesideReadersKeepBlocksTrue) {
  Watchdog dog(180);
  auto tessel = NewTessel();
  ASSERT_TRUE(tessel);
  ASSERT_EQ(tessel->OpenFile(Name(path_).get()), S_OK);
  ASSERT_EQ(tessel->put_CompressedVideo(VARIANT_TRUE), S_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> audioBlocks{0}, videoBlocks{0};

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    std::mt19937 rng(7);
    while (!stop) {
      ComPtr<IUnknown> out;
      tessel->ReadAudioSamples(std::uniform_int_distribution<int>(0, 3000)(rng), out.put());
      AudioBlock b;
      if (out && ReadAudioBlock(out.get(), 48000, &b)) {
        ExpectAudioMatchesClip(b);
        ++audioBlocks;
      }
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      ComPtr<IUnknown> out;
      tessel->ReadVideo(out.put());
      if (out) {
        ExpectFrameMatchesClip(out.get());
        ++videoBlocks;
      }
    }
  });
  threads.emplace_back([&] {
    std::mt19937 rng(11);
    while (!stop) {
      const HRESULT hr = tessel->Seek(std::uniform_real_distribution<double>(-50.0, 2100.0)(rng));
      EXPECT_TRUE(hr == S_OK || hr == kInvalidOperation) << std::hex << hr;  // refused while closed
      tessel->SkipVideo(std::uniform_real_distribution<double>(-100.0, 100.0)(rng));
      tessel->SkipAudio(std::uniform_int_distribution<int>(0, 1)(rng) ? -1.0 : 12.5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  threads.emplace_back([&] {
    // Thirty rounds, and more while a reader has had nothing yet (a loaded machine may
    // not run them at first), so the counts below are checked on a run that read.
    for (int i = 0; i < 30 || ((audioBlocks == 0 || videoBlocks == 0) && i < 3000); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(tessel->CloseFile(), S_OK);
      const HRESULT hr = tessel->OpenFile(Name(path_).get());
      EXPECT_TRUE(hr == S_OK || hr == kInvalidOperation) << std::hex << hr;
      ComPtr<IUnknown> format;
      tessel->get_audioFormat(format.put());
      VARIANT_BOOL seekable = 0;
      tessel->get_SeekEnabled(&seekable);
      EXPECT_EQ(seekable, VARIANT_TRUE);
    }
    stop = true;
  });
  for (auto& t : threads) t.join();
  EXPECT_GT(audioBlocks.load(), 0);
  EXPECT_GT(videoBlocks.load(), 0);
}

// A thread held inside one writer's WriteVideo (the frame's QueryInterface waits) keeps that
// object's other callers waiting; another object reads a whole file meanwhile.
TEST_F(TesselThreads, OneBusyObjectBlocksOnlyItself) {
  Watchdog dog(120);
  auto busy = NewTessel();
  auto other = NewTessel();
  ASSERT_TRUE(busy && other);
  ASSERT_EQ(busy->CreateVideoFile(Name(dir_->file("out.dv")).get()), S_OK);
  Gate gate;
  auto held = std::async(std::launch::async, [&] { return busy->WriteVideo(&gate); });
  gate.WaitEntered();
  auto waiting = std::async(std::launch::async, [&] {
    LONG status = -1;
    busy->get_Status(&status);
    return status;
  });

  ASSERT_EQ(other->OpenFile(Name(path_).get()), S_OK);
  ASSERT_EQ(other->put_CompressedVideo(VARIANT_TRUE), S_OK);
  size_t frames = 0;
  for (ComPtr<IUnknown> out; SUCCEEDED(other->ReadVideo(out.put())) && out;) ++frames;
  EXPECT_EQ(frames, clip_->frameCount());
  ComPtr<IUnknown> audio;
  ASSERT_EQ(other->ReadAudio(1000.0, audio.put()), S_OK);
  AudioBlock b;
  ASSERT_TRUE(ReadAudioBlock(audio.get(), 48000, &b));
  EXPECT_EQ(b.pcm.size(), 48000u * 2);
  EXPECT_EQ(other->CloseFile(), S_OK);

  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "a call on the busy object ran beside the one holding it";
  gate.Open();
  EXPECT_EQ(held.get(), kMemoryError);
  EXPECT_EQ(waiting.get(), 2);
  EXPECT_EQ(busy->CloseFile(), S_OK);
}

}  // namespace
}  // namespace conctest

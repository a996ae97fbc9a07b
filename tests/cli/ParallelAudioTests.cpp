// The audio of a clip read in slices by several readers against one reader, byte for byte, on a
// table of clips: every rate and system, 12-bit sound, damaged frames, emphasis, a change of rate
// inside the file, and ffmpeg's clips; from the start and from a sample inside the clip.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AudioSlices.h"
#include "FfmpegClips.h"
#include "ParallelAudioReader.h"
#include "ServerClient.h"
#include "ServerRegistry.h"
#include "SliceRing.h"
#include "Process.h"
#include "TempDir.h"
#include "TimeSyntax.h"
#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"
#include "kofw/KoFramework.h"

namespace {

using kocom::ComPtr;
using kotessel::cli::ParallelAudioReader;
using kotessel::cli::ServerClient;
using kotessel::cli::SliceFrame;
using kotessel::cli::SliceJoinsExactly;

// One reader, as the audio command reads: sought to the frame that holds `start` (or the one
// before), the samples short of it dropped, then blocks of a frame's length to the end.
std::string OneReader(const std::string& path, int64_t start) {
  auto tessel = ServerClient::createTessel();
  ServerClient::check(tessel->OpenFile(kocom::BStr(ServerClient::toUtf16(path)).get()), path);
  ComPtr<IKoAudioFormat> format;
  ComPtr<IUnknown> unk;
  tessel->get_audioFormat(unk.put());
  format = unk.try_query<IKoAudioFormat>();
  LONG rate = 0, channels = 0;
  format->GetSampleRate(&rate);
  format->GetChannels(&channels);
  LONG height = 0;
  ComPtr<IUnknown> video;
  tessel->get_videoFormat(video.put());
  video.try_query<IKoVideoFormat>()->GetHeight(&height);
  const bool is625 = height == kotessel::dvformat::kHeight625;
  std::string out;
  int64_t at = 0;
  if (start > 0) {
    int64_t frame = kotessel::cli::frameAt(kotessel::cli::ExactTime{start, rate}, is625);
    for (;;) {
      ServerClient::check(tessel->Seek(kotessel::cli::frameStartMs(frame, is625) + 0.001), path);
      double ms = 0;
      tessel->get_audioCurrentTime(&ms);
      at = std::llround(ms * rate / 1000.0);
      if (at <= start || frame == 0) break;
      --frame;
    }
  }
  int64_t drop = start - at;
  for (;;) {
    ComPtr<IUnknown> block;
    ServerClient::check(tessel->ReadAudioSamples(1000, block.put()), path);
    auto sample = block.try_query<IKoMediaSample>();
    if (!sample) break;
    BYTE* data = nullptr;
    LONG size = 0;
    sample->GetBuffer(&data);
    sample->GetSize(&size);
    if (size <= KOFW_AUDIO_HEADER_SIZE) break;
    std::string pcm(reinterpret_cast<const char*>(data) + KOFW_AUDIO_HEADER_SIZE, size - KOFW_AUDIO_HEADER_SIZE);
    const size_t skip = std::min(pcm.size(), static_cast<size_t>(drop) * channels * 2);
    drop -= static_cast<int64_t>(skip / (channels * 2));
    out += pcm.substr(skip);
  }
  return out;
}

struct Read {
  std::string pcm;
  std::vector<int64_t> frames;  // the frames whose packs were handed on, in order
  int64_t fileFrames = 0;
  int64_t holdingFrame = 0;  // the frame that holds the start
  int64_t parallelSlices = 0;
  bool tookOver = false;
};

Read Parallel(const std::string& path, int64_t start, unsigned workers) {
  auto tessel = ServerClient::createTessel();
  ServerClient::check(tessel->OpenFile(kocom::BStr(ServerClient::toUtf16(path)).get()), path);
  ComPtr<IUnknown> unk, video;
  tessel->get_audioFormat(unk.put());
  LONG rate = 0, channels = 0, height = 0;
  unk.try_query<IKoAudioFormat>()->GetSampleRate(&rate);
  unk.try_query<IKoAudioFormat>()->GetChannels(&channels);
  tessel->get_videoFormat(video.put());
  video.try_query<IKoVideoFormat>()->GetHeight(&height);
  const bool is625 = height == kotessel::dvformat::kHeight625;
  const auto frames =
      static_cast<int64_t>(std::filesystem::file_size(path) / kotessel::dvformat::TvSystemOf(is625).frameSize);
  ParallelAudioReader reader({path, is625, rate, channels, frames}, workers);
  Read r;
  r.fileFrames = frames;
  r.holdingFrame = kotessel::cli::frameAt(kotessel::cli::ExactTime{start, rate}, is625);
  reader.read(
      start,
      [&](const uint8_t* pcm, size_t bytes) {
        r.pcm.append(reinterpret_cast<const char*>(pcm), bytes);
        return true;
      },
      [&](int64_t frame, const dvmeta::FrameInfo&) { r.frames.push_back(frame); });
  r.parallelSlices = reader.slicesInParallel();
  r.tookOver = reader.tookOver();
  return r;
}

class ParallelAudio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(kotest::ProcessRegistry().RegisterAll(), S_OK); }
  kotest::TempDir dir;
};

struct ClipCase {
  const char* name;
  std::function<std::string(const std::string& path)> make;  // error text, empty on success
  bool parallel;  // every slice is read in parallel (else one reader may take over)
};

std::string Synth(const std::string& path, dvsynth::ClipOptions o, int frames,
                  const std::function<void(dvsynth::Clip&)>& edit = nullptr) {
  dvsynth::Clip clip = dvsynth::MakeClip(o, frames);
  if (edit) edit(clip);
  return dvsynth::WriteClip(clip, path) ? "" : "cannot write " + path;
}

dvsynth::ClipOptions Options(dvsynth::TvSystem system, int rate) {
  dvsynth::ClipOptions o;
  o.system = system;
  o.sampleRate = rate;
  o.audio = dvsynth::AudioKind::Counter;
  o.picture = dvsynth::PictureKind::StillPattern;
  return o;
}

const dvsynth::TvSystem k625 = dvsynth::TvSystem::k625_50, k525 = dvsynth::TvSystem::k525_60;

// A 625/50 clip of `frames` frames at 48 kHz with `run` frames at 32 kHz put in before frame `at`.
std::string RunOf32kInside48k(const std::string& path, int frames, int at, int run) {
  dvsynth::Clip a = dvsynth::MakeClip(Options(k625, 48000), frames), b = dvsynth::MakeClip(Options(k625, 32000), run);
  a.bytes.insert(a.bytes.begin() + at * static_cast<int64_t>(a.frameSize), b.bytes.begin(), b.bytes.end());
  a.samples.insert(a.samples.begin() + at, b.samples.begin(), b.samples.end());
  return dvsynth::WriteClip(a, path) ? "" : "cannot write " + path;
}

std::vector<ClipCase> Cases() {
  return {
      {"625 48k", [](const std::string& p) { return Synth(p, Options(k625, 48000), 110); }, true},
      {"625 44.1k", [](const std::string& p) { return Synth(p, Options(k625, 44100), 80); }, true},
      {"625 32k", [](const std::string& p) { return Synth(p, Options(k625, 32000), 80); }, true},
      {"525 48k", [](const std::string& p) { return Synth(p, Options(k525, 48000), 100); }, true},
      {"525 32k", [](const std::string& p) { return Synth(p, Options(k525, 32000), 100); }, true},
      {"525 44.1k", [](const std::string& p) { return Synth(p, Options(k525, 44100), 640); }, true},
      {"625 32k 12-bit",
       [](const std::string& p) {
         return Synth(p, Options(k625, 32000), 80, [](dvsynth::Clip& c) {
           for (size_t i = 0; i < c.frameCount(); ++i) dvsynth::SetTwelveBitAudio(c.frame(i), c.frameSize, i % 3 == 0);
         });
       },
       true},
      {"625 damaged frames",
       [](const std::string& p) {
         return Synth(p, Options(k625, 48000), 100, [](dvsynth::Clip& c) {
           // A frame the server fills with silence before a join, after one, inside a slice.
           for (size_t i : {30u, 49u, 51u}) dvsynth::ZeroAauxPacks(c.frame(i), c.frameSize);
           dvsynth::SetAauxSampleField(c.frame(75), c.frameSize, 63);
           std::memset(c.frame(60) + 20000, 0x80, 30000);  // audio error codes and a wrecked picture
         });
       },
       true},
      {"625 32k from a join",
       [](const std::string& p) {
         // The stream is what the server found on opening, not what a slice's first frame says:
         // the 32 kHz run is converted to 48 kHz in every reader.
         return RunOf32kInside48k(p, 75, 50, 25);
       },
       true},
      {"525 damaged frames",
       [](const std::string& p) {
         return Synth(p, Options(k525, 48000), 120, [](dvsynth::Clip& c) {
           for (size_t i : {29u, 30u, 70u}) dvsynth::ZeroAauxPacks(c.frame(i), c.frameSize);
         });
       },
       false},
      {"625 emphasis",
       [](const std::string& p) {
         return Synth(p, Options(k625, 48000), 100, [](dvsynth::Clip& c) {
           for (size_t i = 30; i < c.frameCount(); ++i) dvsynth::SetAauxEmphasis(c.frame(i), c.frameSize, true);
         });
       },
       false},
      {"625 32k inside 48k", [](const std::string& p) { return RunOf32kInside48k(p, 60, 37, 40); }, false},
      {"525 unlocked counts",
       [](const std::string& p) {
         dvsynth::ClipOptions o = Options(k525, 48000);
         o.sampleCounts = {1590, 1610, 1602, 1601};
         return Synth(p, o, 100);
       },
       true},
      {"ffmpeg pal", [](const std::string& p) { return kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, 90, p); }, true},
      {"ffmpeg ntsc", [](const std::string& p) { return kotest::MakeFfmpegDv(kotest::FfmpegDv::Ntsc, 100, p); }, true},
      {"ffmpeg pal 32k", [](const std::string& p) { return kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, 80, p, 32000); },
       true},
  };
}

TEST_F(ParallelAudio, SlicesJoinToOneReadersBytes) {
  const bool ffmpeg = kotest::HaveProgram("ffmpeg");
  for (const ClipCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (!ffmpeg && std::string(c.name).rfind("ffmpeg", 0) == 0) {
      continue;
    }
    const std::string path = dir.file("clip.dv");
    ASSERT_EQ(c.make(path), "");
    for (const int64_t start : {int64_t{0}, int64_t{48017}}) {
      SCOPED_TRACE("start " + std::to_string(start));
      const std::string one = OneReader(path, start);
      ASSERT_FALSE(one.empty());
      const Read many = Parallel(path, start, 4);
      EXPECT_EQ(many.pcm.size(), one.size());
      EXPECT_TRUE(many.pcm == one);
      // Every frame from the one that holds the start, once each, in order.
      ASSERT_FALSE(many.frames.empty());
      EXPECT_EQ(many.frames.back(), many.fileFrames - 1);
      EXPECT_EQ(many.frames.back() - many.frames.front() + 1, static_cast<int64_t>(many.frames.size()));
      EXPECT_TRUE(std::is_sorted(many.frames.begin(), many.frames.end()));
      EXPECT_EQ(many.frames.front(), many.holdingFrame);
      if (c.parallel) {
        EXPECT_GE(many.parallelSlices, 3);
        EXPECT_FALSE(many.tookOver);
      }
    }
  }
}

TEST_F(ParallelAudio, OneWorkerIsOneReader) {
  const std::string path = dir.file("clip.dv");
  ASSERT_EQ(Synth(path, Options(k625, 48000), 80), "");
  const Read r = Parallel(path, 1234, 1);
  EXPECT_TRUE(r.pcm == OneReader(path, 1234));
  EXPECT_EQ(r.parallelSlices, 0);
}

// Slices come to the taker in order whatever thread filled them; a worker whose start fails
// hands its error on with the one slice it claims, and every worker that started is finished.
TEST(SliceRing, OrderErrorsAndWorkerHooks) {
  using Ring = kotessel::cli::SliceRing<std::vector<int64_t>>;
  for (const int failing : {-1, 2}) {
    SCOPED_TRACE("failing worker " + std::to_string(failing));
    std::atomic<int> started{0}, finished{0};
    // With a failing worker, no slice is filled before it has claimed its one and finished.
    std::mutex mutex;
    std::condition_variable changed;
    bool failedDone = failing < 0;
    std::vector<int64_t> takenSlices;
    int errors = 0;
    Ring::run(
        40, 4,
        [&](int64_t k, std::vector<int64_t>& slot, unsigned) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return failedDone; });
          slot.assign(static_cast<size_t>(k % 5 + 1), k);
        },
        [&](int64_t k, std::vector<int64_t>& slot, std::exception_ptr error) {
          if (error) {
            ++errors;
            return false;
          }
          EXPECT_EQ(slot, std::vector<int64_t>(static_cast<size_t>(k % 5 + 1), k));  // nothing of an earlier slice
          takenSlices.push_back(k);
          return true;
        },
        [&](unsigned worker) {
          ++started;
          if (static_cast<int>(worker) == failing) throw std::runtime_error("cannot open");
        },
        [&](unsigned worker) {
          ++finished;
          if (static_cast<int>(worker) != failing) return;
          {
            std::lock_guard<std::mutex> lock(mutex);
            failedDone = true;
          }
          changed.notify_all();
        });
    for (size_t i = 0; i < takenSlices.size(); ++i) EXPECT_EQ(takenSlices[i], static_cast<int64_t>(i));
    EXPECT_EQ(errors, failing < 0 ? 0 : 1);
    EXPECT_EQ(takenSlices.size(), failing < 0 ? 40u : takenSlices.size());
    EXPECT_EQ(started.load(), 4);
    EXPECT_EQ(finished.load(), 4);
  }
}

// The join rule on the frames that shape the server's state across a join.
TEST(AudioSlices, JoinRule) {
  const SliceFrame own{true, false, 1920, 1920}, silenced{true, false, 1920, 1600}, other{false, false, 1280, 1920},
      emphasised{true, true, 1920, 1920};
  struct Row {
    bool is625;
    SliceFrame before;
    std::vector<SliceFrame> slice;
    bool exact;
  } rows[] = {
      {true, own, {own, own}, true},
      {true, other, {own, other}, true},     // the run of other frames ends at the first
      {true, own, {other, other}, true},     // the run starts inside the slice
      {true, other, {other, own}, false},    // a run crosses the join
      {true, own, {own, silenced}, true},    // 625/50 fills a frame the same wherever it stands
      {false, own, {own, silenced}, false},  // 525/60 fills it by the count since the seek
      {false, own, {own, other}, false},
      {true, own, {own, emphasised}, false},  // the de-emphasis filter carries over
      {true, own, {}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(SliceJoinsExactly(r.is625, r.before, r.slice), r.exact);
  EXPECT_EQ(kotessel::cli::AudioSliceFrames(true, 44100), 25);
  EXPECT_EQ(kotessel::cli::AudioSliceFrames(false, 48000), 30);
  EXPECT_EQ(kotessel::cli::AudioSliceFrames(false, 44100), 300);
  EXPECT_EQ(kotessel::cli::NextAudioSliceStart(0, 25), 25);
  EXPECT_EQ(kotessel::cli::NextAudioSliceStart(24, 25), 25);
  EXPECT_EQ(kotessel::cli::NextAudioSliceStart(25, 25), 50);
}

}  // namespace

// `merge` on three damaged transfers of one ffmpeg clip: frames damaged by hand as a deck marks
// them, frames dropped, a transfer starting later; and transfers that share nothing.
#include <nlohmann/json.hpp>

#include <cstring>
#include <set>

#include "CliFixture.h"
#include "FfmpegClips.h"
#include "FileBytes.h"
#include "HeadlessBrowser.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDamage.h"
#include "dvsynth/DvSynth.h"

namespace {

using namespace kotest::cli;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

constexpr int kFrames = 50;
constexpr int kHeaderStampBytes = 8;
constexpr int kSamplesPerFrame = 1920;  // 48 kHz in 625/50

struct Transfer {
  std::vector<int> frames;  // tape frames it holds, in order
  Bytes bytes;
};

class Merge : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    makeTape(true);
  }

  // The undamaged clip: ffmpeg's, with a timecode (drop-frame for 525/60) and a recording date.
  void makeTape(bool is625) {
    original = dir.file(is625 ? "original.dv" : "original-525.dv");
    frameSize = is625 ? kotessel::dvformat::kFrameSize625 : kotessel::dvformat::kFrameSize525;
    const std::string err =
        kotest::MakeFfmpegDv(is625 ? kotest::FfmpegDv::Pal : kotest::FfmpegDv::Ntsc, kFrames, original,
                             {48000, is625 ? "10:00:00:00" : "10:00:00;00", "2019-05-04T10:11:12Z"});
    ASSERT_EQ(err, "");
    tape = kotest::ReadFileBytes(original);
    ASSERT_EQ(tape.size(), static_cast<size_t>(kFrames) * frameSize);
  }

  const uint8_t* tapeFrame(int n) const { return tape.data() + static_cast<size_t>(n) * frameSize; }

  Transfer holding(std::vector<int> frames) const {
    Transfer t{std::move(frames), {}};
    for (int n : t.frames) t.bytes.insert(t.bytes.end(), tapeFrame(n), tapeFrame(n) + frameSize);
    return t;
  }
  uint8_t* frameOf(Transfer& t, int tapeIndex) {
    for (size_t i = 0; i < t.frames.size(); ++i)
      if (t.frames[i] == tapeIndex) return t.bytes.data() + i * frameSize;
    ADD_FAILURE() << "frame " << tapeIndex << " not in the transfer";
    return nullptr;
  }
  std::string write(const Transfer& t, const std::string& name) {
    const std::string path = dir.file(name);
    writeFile(path, std::string(t.bytes.begin(), t.bytes.end()));
    return path;
  }

  // PCM of a WAV written by `kotessel audio`, after its data chunk's header.
  static Bytes wavData(const std::string& path) {
    const std::string w = readFile(path);
    const size_t at = w.find("data");
    return at == std::string::npos ? Bytes() : Bytes(w.begin() + static_cast<long>(at) + 8, w.end());
  }

  // Damaged blocks as `check` counts them.
  int Damaged(const uint8_t* frame) const {
    const auto d = dvmeta::AnalyseFrame(frame, frameSize);
    EXPECT_EQ(d.damaged(), d.videoErrorBlocks + d.audioErrorBlocks > 0);
    return d.videoErrorBlocks + d.audioErrorBlocks;
  }

  std::string original;
  Bytes tape;
  int frameSize = kotessel::dvformat::kFrameSize625;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i < last; ++i) v.push_back(i);
  return v;
}

TEST_F(Merge, CleanWhereverAnyTransferWasClean) {
  Transfer a = holding(Range(0, kFrames));
  std::vector<int> bFrames = Range(0, 10);
  for (int i = 15; i < kFrames; ++i) bFrames.push_back(i);  // 10..14 dropped
  Transfer b = holding(bFrames);
  Transfer c = holding(Range(8, kFrames));  // starts later

  // Frame 3: the same blocks in the two transfers that hold it, so it stays damaged.
  for (Transfer* t : {&a, &b}) {
    dvsynth::MarkVideoBlockDamaged(frameOf(*t, 3), 2, 40, 7);
    dvsynth::PutAudioErrorCodes(frameOf(*t, 3), 1, 4);
  }
  dvsynth::MarkVideoBlockDamaged(frameOf(a, 12), 0, 7, 15);  // only a holds 12 clean in c
  dvsynth::MarkVideoBlockDamaged(frameOf(a, 20), 5, 100, 10);
  dvsynth::PutAudioErrorCodes(frameOf(c, 20), 5, 0);
  dvsynth::MarkVideoBlockDamaged(frameOf(b, 25), 11, 149, 2);
  dvsynth::MarkVideoBlockDamaged(frameOf(c, 25), 11, 149, 2);
  dvsynth::PutAudioErrorCodes(frameOf(c, 40), 0, 8);
  // A whole frame concealed in b.
  for (int s = 0; s < 12; ++s)
    for (int blk = 6; blk < 150; ++blk)
      if ((blk - 6) % 16 != 0) dvsynth::MarkVideoBlockDamaged(frameOf(b, 30), s, blk, 7);
  const std::vector<Transfer*> all = {&a, &b, &c};
  const std::vector<std::string> paths = {write(a, "a.dv"), write(b, "b.dv"), write(c, "c.dv")};

  const std::string best = dir.file("best.dv");
  const json report = json::parse(ok({"merge", paths[0], paths[1], paths[2], "-o", best, "--json"}).out);
  const Bytes merged = kotest::ReadFileBytes(best);
  ASSERT_EQ(merged.size(), tape.size());

  // Every frame of the tape once and in order.
  for (int n = 0; n < kFrames; ++n) {
    const auto info = dvmeta::ParseFrame(merged.data() + static_cast<size_t>(n) * frameSize, frameSize);
    ASSERT_TRUE(info.timecode);
    EXPECT_EQ(dvmeta::TimecodeToFrames(*info.timecode, true), 10 * 3600 * 25 + n) << n;
  }

  // Damaged only where every transfer holding the frame was damaged.
  int damagedAfter = 0;
  std::vector<int> damagedBefore(3, 0);
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    bool cleanSomewhere = false;
    for (size_t t = 0; t < all.size(); ++t) {
      const auto& f = all[t]->frames;
      if (std::find(f.begin(), f.end(), n) == f.end()) {
        EXPECT_TRUE(report["frames"][n]["inputs"][t].is_null());
        continue;
      }
      const int d = Damaged(frameOf(*all[t], n));
      damagedBefore[t] += d > 0;
      cleanSomewhere = cleanSomewhere || d == 0;
      EXPECT_EQ(report["frames"][n]["inputs"][t]["video_error_blocks"].get<int>() +
                    report["frames"][n]["inputs"][t]["audio_error_blocks"].get<int>(),
                d);
    }
    const uint8_t* out = merged.data() + static_cast<size_t>(n) * frameSize;
    EXPECT_EQ(Damaged(out) == 0, cleanSomewhere);
    damagedAfter += Damaged(out) > 0;
    if (cleanSomewhere) {
      EXPECT_EQ(std::memcmp(out + kHeaderStampBytes, tapeFrame(n) + kHeaderStampBytes, frameSize - kHeaderStampBytes),
                0);
    }
  }
  EXPECT_EQ(damagedAfter, 1);
  EXPECT_EQ(report["frames"][3]["video_error_blocks"], 1);
  EXPECT_EQ(report["frames"][3]["audio_error_blocks"], 1);
  EXPECT_EQ(report["frames"][30]["input"], 1);  // a, the first input, was clean there
  EXPECT_EQ(report["frames"][12]["input"], 3);  // b lacks it, a is damaged
  EXPECT_EQ(report["summary"]["damaged_frames"], damagedAfter);
  EXPECT_EQ(report["summary"]["repaired_frames"], 5);  // 12, 20, 25, 30, 40
  EXPECT_EQ(report["summary"]["damaged_frames_before"], json(damagedBefore));
  EXPECT_EQ(damagedBefore, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(report["inputs"][1]["frames"], 45);
  EXPECT_EQ(report["inputs"][2]["aligned_frames"], 42);

  // Audio, as the server decodes the merge, against ffmpeg's decode of the undamaged clip.
  const std::string wav = dir.file("best.wav"), raw = dir.file("original.raw");
  ok({"audio", best, "-o", wav});
  const auto decoded = kotest::RunFfmpeg({"-i", original, "-f", "s16le", "-c:a", "pcm_s16le", raw});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const Bytes ours = wavData(wav), theirs = kotest::ReadFileBytes(raw);
  const size_t frameAudio = kSamplesPerFrame * 4;
  ASSERT_GE(ours.size(), kFrames * frameAudio);
  ASSERT_GE(theirs.size(), kFrames * frameAudio);
  for (int n = 0; n < kFrames; ++n)
    if (n != 3) {
      EXPECT_EQ(std::memcmp(ours.data() + n * frameAudio, theirs.data() + n * frameAudio, frameAudio), 0) << n;
    }

  // The CSV says the same, one line a frame.
  const std::string csv = ok({"merge", paths[0], paths[1], paths[2], "-o", best, "-y", "--csv"}).out;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kFrames + 1);
  EXPECT_NE(csv.find("\n3,10:00:00:03,2019-05-04T10:11:12,1,3,0,1,1,1,1,1,1,,\n"), std::string::npos) << csv;
  const std::string text = ok({"merge", paths[0], paths[1], paths[2], "-o", best, "-y"}).out;
  EXPECT_NE(text.find("50 frames from 3 transfers, 1 damaged"), std::string::npos) << text;

  // The HTML report: the frames damaged somewhere (6), the one still damaged marked; it renders
  // offline with no console message.
  const std::string html = dir.file("merge.html");
  ok({"merge", paths[0], paths[1], paths[2], "-o", best, "-y", "--html", html});
  const std::string page = readFile(html);
  EXPECT_NE(page.find("<h1>Merge report</h1>"), std::string::npos);
  size_t bad = 0;
  for (size_t at = 0; (at = page.find("<tr class=\"bad\">", at)) != std::string::npos; ++at) ++bad;
  EXPECT_EQ(bad, 2u);  // frame 3, and the merged row of the transfers' table
  EXPECT_NE(page.find("<td class=\"l\">10:00:00:03</td>"), std::string::npos) << page;
  std::string why;
  if (kotest::ChromiumRuns(why)) {
    const auto run = kotest::RunChromium(html);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(run.console.empty()) << run.console.front();
    EXPECT_NE(run.dom.find("Where each frame came from"), std::string::npos);
  }
}

// Damaged in the same frames everywhere, but in different DIF sequences and audio blocks.
TEST_F(Merge, SameFramesDifferentBlocksComeOutWhole) {
  for (bool is625 : {true, false}) {
    SCOPED_TRACE(is625 ? "625/50" : "525/60");
    if (!is625) makeTape(false);
    const int sequences = is625 ? 12 : 10;
    Transfer t[3] = {holding(Range(0, kFrames)), holding(Range(0, kFrames)), holding(Range(0, kFrames))};
    int replaced = 0;
    for (int n : {0, 7, 8, 33, 49}) {
      for (int s = 0; s < sequences; ++s) {
        uint8_t* f = frameOf(t[s % 3], n);
        dvsynth::MarkVideoBlockDamaged(f, s, 7 + s, 7);
        dvsynth::MarkVideoBlockDamaged(f, s, 100, 15);
        dvsynth::PutAudioErrorCodes(f, s, (s + n) % 9);
      }
      // The merge starts from the transfer with the fewest sequences damaged, three blocks each.
      replaced += (sequences / 3) * 3;
    }
    const std::string best = dir.file(is625 ? "best.dv" : "best-525.dv");
    const json report = json::parse(
        ok({"merge", write(t[0], "a.dv"), write(t[1], "b.dv"), write(t[2], "c.dv"), "-o", best, "--json"}).out);
    const Bytes merged = kotest::ReadFileBytes(best);
    ASSERT_EQ(merged.size(), tape.size());
    for (int n = 0; n < kFrames; ++n) {
      const size_t at = static_cast<size_t>(n) * frameSize;
      EXPECT_EQ(std::memcmp(merged.data() + at + kHeaderStampBytes, tape.data() + at + kHeaderStampBytes,
                            frameSize - kHeaderStampBytes),
                0)
          << n;
      EXPECT_EQ(merged[at + 3], is625 ? 0xBF : 0x3F);  // the writer's stamp
    }
    EXPECT_EQ(report["summary"]["damaged_frames"], 0);
    EXPECT_EQ(report["summary"]["repaired_frames"], 5);
    EXPECT_EQ(report["summary"]["replaced_blocks"], replaced);
    EXPECT_EQ(report["summary"]["damaged_frames_before"], json({5, 5, 5}));
    EXPECT_EQ(report["frames"][7]["inputs"][0]["video_error_blocks"], 8);
    EXPECT_EQ(report["frames"][7]["inputs"][0]["audio_error_blocks"], 4);
    EXPECT_EQ(report["frames"][7]["input"], is625 ? 1 : 2);  // 525/60: the second has three sequences
    EXPECT_EQ(report["frames"][7]["timecode"], is625 ? "10:00:00:07" : "10:00:00;07");
  }
}

// File names are bytes: one that is not UTF-8 is written in the JSON report as in every other.
// Bytes after the last whole frame are left out, and said.
TEST_F(Merge, ReportNamesAnyFileName) {
  const std::string odd = dir.file("tr\xff.dv");
  writeFile(odd, readFile(original) + std::string(100, '\x55'));  // and bytes that are no whole frame
  const auto r = ok({"merge", original, odd, "-o", dir.file("best.dv"), "--json"});
  EXPECT_NE(r.err.find("the last 100 bytes are no whole frame; left out"), std::string::npos) << r.err;
  EXPECT_EQ(kotest::ReadFileBytes(dir.file("best.dv")).size(), tape.size());
  EXPECT_NE(r.out.find("\"file\": \"" + dir.file("tr") + "\\udcff.dv\""), std::string::npos) << r.out;
}

// Frames to standard output: the report goes to standard error.
TEST_F(Merge, ToStandardOutput) {
  const auto r = ok({"merge", original, original, "-o", "-", "--csv"});
  ASSERT_EQ(r.out.size(), tape.size());
  EXPECT_EQ(r.out.compare(kHeaderStampBytes, 1000, std::string(tape.begin() + kHeaderStampBytes, tape.begin() + 1008)),
            0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), kFrames + 1) << r.err;
}

TEST_F(Merge, RefusesTransfersThatShareNothing) {
  const std::string other = dir.file("other.dv");
  ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, 10, other, {48000, "10:00:00:00", "2020-01-01T00:00:00Z"}), "");
  const std::string best = dir.file("best.dv");
  fails({"merge", original, other, "-o", best}, "nothing aligns with " + original);
  const auto r = run({"merge", original, other, "-o", best});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("0 of 10 frames share"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(best));
  fails({"merge", original, "-o", best}, "at least two");
  const std::string ntsc = dir.file("ntsc.dv");
  ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Ntsc, 10, ntsc, {48000, "10:00:00;00", ""}), "");
  fails({"merge", original, ntsc, "-o", best}, "share the TV system");
  // An output that exists is not replaced without -y; an output that is an input is refused.
  writeFile(best, "keep");
  fails({"merge", original, original, "-o", best}, best);
  EXPECT_EQ(readFile(best), "keep");
  fails({"merge", original, dir.file("x.dv"), "-o", original}, original);
}

}  // namespace

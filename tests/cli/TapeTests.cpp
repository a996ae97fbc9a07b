// A capture of a tape, made from ffmpeg's clips: five recordings, the joins between the first three
// told only by their audio rate (48, 32, 48 kHz), a dropped, a repeated and a misread frame, a DSF
// bit flipped at a recording's start, a recording begun only by its REC ST marker with a standing
// timecode inside, and half a frame at the end. `scenes`, `info`, `split` and `copy` on it, and the
// tape cut short while `audio`, `copy` and `split` read it.
#include <dirent.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

#include "CliFixture.h"
#include "FfmpegClips.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameStamp.h"
#include "dvmeta/Timecode.h"
#include "dvsynth/DvSynth.h"

namespace {

using namespace kotest::cli;
using nlohmann::json;

constexpr size_t kFrame = kotessel::dvformat::kFrameSize625;

uint8_t* FrameAt(std::string& bytes, size_t i) { return reinterpret_cast<uint8_t*>(&bytes[i * kFrame]); }

struct Recording {
  int frames;
  int rate;
  const char* timecode;
  const char* created;
};

// Where each recording begins in the tape, and its rate.
const int kFirsts[] = {0, 50, 100, 150, 190};
const int kRates[] = {48000, 32000, 48000, 48000, 48000};
constexpr int kFrames = 260;
constexpr size_t kPartialFrame = 72000;

class Tape : public Cli {
 protected:
  static void SetUpTestSuite() {
    if (!kotest::HaveProgram("ffmpeg")) return;
    shared_ = std::make_unique<kotest::TempDir>();
    const Recording plan[] = {
        {50, 48000, "10:00:00:00", "2019-05-04T10:00:00Z"}, {50, 32000, "10:00:02:00", "2019-05-04T10:00:02Z"},
        {50, 48000, "10:00:04:00", "2019-05-04T10:00:04Z"}, {40, 48000, "11:00:00:00", "2019-05-04T11:00:00Z"},
        {70, 48000, "11:00:01:15", "2019-05-04T11:00:01Z"},
    };
    parts_ = new std::vector<std::string>();
    for (const auto& r : plan) {
      const std::string path = shared_->file("clip.dv");
      ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, r.frames, path, {r.rate, r.timecode, r.created}), "");
      parts_->push_back(readFile(path));
      ASSERT_EQ(parts_->back().size(), r.frames * kFrame);
    }
    // The first recording loses frame 20, has frame 30 twice and frame 40 with a misread timecode.
    std::string& first = (*parts_)[0];
    first.erase(20 * kFrame, kFrame);
    first.insert(30 * kFrame, first.substr(30 * kFrame, kFrame));
    dvmeta::WriteTimecode(FrameAt(first, 40), kFrame, dvmeta::Timecode{17, 43, 12, 5, false});
    // The last runs on from the fourth in timecode and date, marked as a new recording; its
    // timecode stands for 50 frames.
    std::string& last = (*parts_)[4];
    dvsynth::SetRecordingStart(FrameAt(last, 0), kFrame, true);
    const dvmeta::Timecode start = *dvmeta::ParseTimecode("11:00:01:15", true);
    for (int i = 0; i < 70; ++i) {
      const int step = i < 10 ? i : i < 60 ? 10 : i - 49;
      dvmeta::WriteTimecode(FrameAt(last, i), kFrame, dvmeta::AdvanceTimecode(start, true, step));
    }
    // Each recording alone, as ffmpeg should read its part.
    std::string tape;
    for (size_t i = 0; i < parts_->size(); ++i) {
      writeFile(shared_->file("expect" + std::to_string(i) + ".dv"), (*parts_)[i]);
      tape += (*parts_)[i];
    }
    // The fourth's first frame with its DSF bit flipped; half a frame at the end.
    tape[150 * kFrame + 3] = static_cast<char>(tape[150 * kFrame + 3] ^ kotessel::dvformat::kDsfBit);
    tape += (*parts_)[0].substr(0, kPartialFrame);
    ASSERT_EQ(tape.size(), kFrames * kFrame + kPartialFrame);
    writeFile(shared_->file("tape.dv"), tape);
  }
  static void TearDownTestSuite() {
    delete parts_;
    parts_ = nullptr;
    shared_.reset();
  }
  void SetUp() override {
    Cli::SetUp();
    if (!shared_) GTEST_SKIP() << "ffmpeg missing";
  }

  static std::string tape() { return shared_->file("tape.dv"); }
  // ffmpeg's decode of every frame, video and audio, one checksum a line.
  static std::string ffmpegFrames(const std::string& path) {
    const auto r = kotest::RunFfmpeg({"-i", path, "-f", "framemd5", "-"});
    std::string lines;
    for (size_t at = 0; at < r.out.size();) {
      const size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      if (!line.empty() && line[0] != '#') lines += line + '\n';
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return lines;
  }
  static std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.')) names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline std::unique_ptr<kotest::TempDir> shared_;
  static inline std::vector<std::string>* parts_ = nullptr;  // each recording's frames
};

std::vector<int> Firsts(const json& scenes) {
  std::vector<int> firsts;
  for (const auto& s : scenes["scenes"]) firsts.push_back(s["first_frame"]);
  return firsts;
}

TEST_F(Tape, RecordingsAsTheTapeCarriesThem) {
  const json j = json::parse(ok({"scenes", tape(), "--json"}).out);
  ASSERT_EQ(j["scenes"].size(), 5u) << j.dump(1);
  const char* startedBy[] = {"[]", R"(["format"])", R"(["format"])", R"(["date","timecode"])", R"(["start"])"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& s = j["scenes"][i];
    EXPECT_EQ(s["first_frame"], kFirsts[i]);
    EXPECT_EQ(s["frames"], (i < 4 ? kFirsts[i + 1] : kFrames) - kFirsts[i]);
    EXPECT_EQ(s["started_by"].dump(), startedBy[i]);
    EXPECT_EQ(s["audio"]["sample_rate"], kRates[i]);
    EXPECT_EQ(s["audio"]["channels"], 2);
    EXPECT_EQ(s["audio"]["quantisation"], 16);
    EXPECT_EQ(s["system"], "625/50");
    EXPECT_EQ(s["sampling"], "4:2:0");
    EXPECT_EQ(s["aspect"], "4:3");
  }
  const std::string text = ok({"scenes", tape()}).out;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
  EXPECT_NE(text.find("audio 32000 Hz, 2 channels, 16 bits"), std::string::npos) << text;

  // Fewer markers, fewer cuts.
  struct Case {
    const char* splitOn;
    std::vector<int> firsts;
  } cases[] = {
      {"date,timecode", {0, 150}}, {"start", {0, 190}}, {"format", {0, 50, 100}}, {"start,format", {0, 50, 100, 190}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.splitOn);
    EXPECT_EQ(Firsts(json::parse(ok({"scenes", tape(), "--json", "--split-on", c.splitOn}).out)), c.firsts);
  }
  // A tolerance wider than the hour between the third and the fourth recording's timecodes: the
  // timecode begins none.
  EXPECT_EQ(
      Firsts(json::parse(ok({"scenes", tape(), "--json", "--split-on", "timecode", "--tolerance", "02:00:00"}).out)),
      std::vector<int>{0});
  const auto refused = run({"scenes", tape(), "--split-on", "dates"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--split-on: dates not in"), std::string::npos) << refused.err;

  const json info = json::parse(ok({"info", tape(), "--json"}).out);
  EXPECT_EQ(info["frames"], kFrames);
  EXPECT_EQ(info["trailing_bytes"], kPartialFrame);
  ASSERT_EQ(info["audio_by_recording"].size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(info["audio_by_recording"][i]["audio"]["sample_rate"], kRates[i]);
  const std::string infoText = ok({"info", tape()}).out;
  EXPECT_NE(infoText.find("trailing    72000 bytes"), std::string::npos) << infoText;
  EXPECT_NE(infoText.find("  2  frame 50      32000 Hz"), std::string::npos) << infoText;
  // One audio format throughout: nothing per recording.
  EXPECT_TRUE(json::parse(ok({"info", shared_->file("expect0.dv"), "--json"}).out)["audio_by_recording"].is_null());
}

// The parts are the tape's frames but for the header stamp (the flipped DSF bit mended), and
// ffmpeg reads each as it reads that recording alone.
TEST_F(Tape, SplitPartsConcatenateToTheTape) {
  const std::string folder = dir.file("parts");
  const auto r = ok({"split", tape(), "-o", folder});
  EXPECT_NE(r.err.find("the last 72000 bytes are no whole frame"), std::string::npos) << r.err;
  const std::vector<std::string> names = {"2019.05.04_10-00-00.dv", "2019.05.04_10-00-02.dv", "2019.05.04_10-00-04.dv",
                                          "2019.05.04_11-00-00.dv", "2019.05.04_11-00-01.dv"};
  ASSERT_EQ(filesIn(folder), names);
  const std::string source = readFile(tape());
  std::string joined;
  for (const auto& name : names) joined += readFile(folder + "/" + name);
  ASSERT_EQ(joined.size(), kFrames * kFrame);
  const uint8_t stamp[8] = {0x1F, 0x07, 0x00, 0xBF, 0x68, 0x78, 0x78, 0x78};
  for (size_t f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    const size_t at = f * kFrame;
    ASSERT_EQ(joined.compare(at + 8, kFrame - 8, source, at + 8, kFrame - 8), 0) << "changed beyond the stamp";
    for (size_t b = 0; b < 8; ++b) {
      const uint8_t want = b < 4 ? stamp[b] : static_cast<uint8_t>((stamp[b] & 0xF8) | (source[at + b] & 0x07));
      ASSERT_EQ(static_cast<uint8_t>(joined[at + b]), want) << "byte " << b;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string part = folder + "/" + names[i];
    EXPECT_EQ(ffmpegFrames(part), ffmpegFrames(shared_->file("expect" + std::to_string(i) + ".dv")));
  }
  const auto rate = kotest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                        "stream=sample_rate", "-of", "default=nw=1:nk=1", folder + "/" + names[1]});
  EXPECT_EQ(rate.out, "32000\n");

  // Names by template; copy says what it left out too.
  ok({"split", tape(), "-o", dir.file("named"), "--name", "{base}_{index}_{timecode}", "--split-on", "date"});
  EXPECT_EQ(filesIn(dir.file("named")),
            (std::vector<std::string>{"tape_001_10-00-00-00.dv", "tape_002_11-00-00-00.dv"}));
  fails({"split", tape(), "-o", dir.file("bad"), "--name", "{day}"}, "--name");
  EXPECT_FALSE(exists(dir.file("bad")));
  const auto copied = ok({"copy", tape(), dir.file("copy.dv")});
  EXPECT_NE(copied.err.find("the last 72000 bytes are no whole frame"), std::string::npos) << copied.err;
  EXPECT_EQ(readFile(dir.file("copy.dv")).size(), kFrames * kFrame);
}

// The tape shrinks at a chosen read of a whole frame: each command fails naming the input and the
// frame where it now ends, and leaves no output (split: no part of the recording it was writing).
TEST_F(Tape, AnInputCutShortWhileReadFails) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "IN" and "OUT" stand for the input and the output
    int atRead;
    int keptFrames;
    std::vector<std::string> left;  // what the output folder holds afterwards
  } cases[] = {
      {"audio", {"audio", "IN", "-o", "OUT/a.wav"}, 101, 80, {}},
      {"copy", {"copy", "IN", "OUT/c.dv"}, 101, 80, {}},
      {"split while finding the recordings", {"split", "IN", "-o", "OUT/parts"}, 50, 30, {}},
      {"split while writing", {"split", "IN", "-o", "OUT"}, kFrames + 1 + 120, 105, {"2019.05.04_10-00-00.dv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kotest::TempDir work;
    const std::string in = work.file("tape.dv"), out = work.file("out");
    writeFile(in, readFile(tape()));
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "IN" ? in : a.rfind("OUT", 0) == 0 ? out + a.substr(3) : a);
    setenv("LD_PRELOAD", KOTEST_TRUNCATE_SHIM, 1);
    // Under AddressSanitizer the shim comes before the sanitizer's runtime; let it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan ? asan : "";
    setenv("ASAN_OPTIONS", (asanBefore + (asanBefore.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    setenv("KOTEST_TRUNCATE_PATH", in.c_str(), 1);
    setenv("KOTEST_TRUNCATE_AT_READ", std::to_string(c.atRead).c_str(), 1);
    setenv("KOTEST_TRUNCATE_TO", std::to_string(c.keptFrames * kFrame + 1000).c_str(), 1);
    const auto r = run(args);
    unsetenv("LD_PRELOAD");
    if (asan)
      setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readFile(in).size(), c.keptFrames * kFrame + 1000) << "the shim did not cut the input";
    const std::string said = in + ": the file was cut short while it was read: it ends in frame " +
                             std::to_string(c.keptFrames) + " of " + std::to_string(kFrames);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    // A part begun before the cut is complete: the one that met it is not there, nor a temporary.
    std::vector<std::string> left = filesIn(out);
    if (!c.left.empty()) left.resize(std::min(left.size(), c.left.size()));
    EXPECT_EQ(left, c.left);
    for (const auto& name : filesIn(out)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    for (const char* later : {"2019.05.04_10-00-04.dv", "2019.05.04_11-00-00.dv", "2019.05.04_11-00-01.dv"})
      EXPECT_FALSE(exists(out + "/" + later));
  }
  unsetenv("KOTEST_TRUNCATE_PATH");
}

}  // namespace

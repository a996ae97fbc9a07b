// kotessel check on a clip ffmpeg wrote and damaged here as a deck marks it: STA values in chosen
// blocks, error codes in chosen audio slots, one frame wholly concealed, packs removed. Every
// count exact and every other frame clean, in --json and --csv, with one reader and several.
#include <nlohmann/json.hpp>

#include "CliFixture.h"
#include "FfmpegClips.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDamage.h"

namespace {

using namespace kotessel::dvformat;
using kotest::cli::readFile;
using kotest::cli::writeFile;

constexpr int kFrames = 200;
constexpr int kMarked = 3, kAudio = 70, kConcealed = 130, kNoAaux = 150, kNoVauxSource = 180;

void SetSta(uint8_t* f, int s, int v, int sta) {
  uint8_t& b = f[BlockOffset(s, dvmeta::VideoBlockIndex(v)) + kDifIdSize];
  b = static_cast<uint8_t>((sta << 4) | (b & 0x0F));
}
void SetErrorCode(uint8_t* f, int s, int k, int slot) {
  uint8_t* p = f + BlockOffset(s, AudioBlockIndex(k)) + dvmeta::kAudioSampleBytesAt + 2 * slot;
  p[0] = 0x80;
  p[1] = 0x00;
}

class Check : public kotest::cli::Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    path = dir.file("damaged.dv");
    ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, kFrames, path), "");
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), size_t(kFrames) * kFrameSize625);
    auto frame = [&](int i) { return reinterpret_cast<uint8_t*>(bytes.data()) + size_t(i) * kFrameSize625; };
    SetSta(frame(kMarked), 0, 5, 2);
    SetSta(frame(kMarked), 1, 0, 7);
    SetSta(frame(kMarked), 11, 134, 15);
    for (int slot = 0; slot < 5; ++slot) SetErrorCode(frame(kAudio), 2, 0, slot);
    SetErrorCode(frame(kAudio), 9, 8, 35);
    for (int s = 0; s < 12; ++s) {
      for (int v = 0; v < 135; ++v) SetSta(frame(kConcealed), s, v, 10);
      for (int k = 0; k < 9; ++k)
        for (int slot = 0; slot < 36; ++slot) SetErrorCode(frame(kConcealed), s, k, slot);
      for (int k = 0; k < 9; ++k) frame(kNoAaux)[BlockOffset(s, AudioBlockIndex(k)) + kDifIdSize] = kPackNone;
      for (int b = 0; b < 3; ++b)
        for (int p = 0; p < 15; ++p) {
          uint8_t& h = frame(kNoVauxSource)[BlockOffset(s, kFirstVauxBlock + b) + kDifIdSize + p * kPackSize];
          if (h == kPackVauxSource || h == kPackVauxSourceControl) h = kPackNone;
        }
    }
    writeFile(path, bytes);
  }

  std::string path;
};

// The keys every frame must have at its clean value, but for those the damage set.
void ExpectFrame(const nlohmann::json& f, int i) {
  SCOPED_TRACE("frame " + std::to_string(i));
  ASSERT_EQ(f["index"], i);
  EXPECT_EQ(f["offset"], uint64_t(i) * kFrameSize625);
  const bool damaged = i == kMarked || i == kAudio || i == kConcealed;
  EXPECT_EQ(f["damaged"], damaged);
  EXPECT_EQ(f["header_damaged"], false);
  EXPECT_EQ(f["block_id_errors"], 0);
  const int video = i == kMarked ? 3 : i == kConcealed ? 1620 : 0;
  EXPECT_EQ(f["video_error_blocks"], video);
  EXPECT_EQ(f["video_uncorrected_blocks"], i == kMarked ? 2 : 0);
  EXPECT_EQ(f["video_fully_concealed"], i == kConcealed);
  EXPECT_EQ(f["audio_fully_concealed"], i == kConcealed);
  const int audio = i == kAudio ? 6 : i == kConcealed ? 12 * 9 * 36 : 0;
  EXPECT_EQ(f["audio_error_samples"][0].get<int>() + f["audio_error_samples"][1].get<int>(), audio);
  EXPECT_EQ(f["no_aaux_packs"], i == kNoAaux);
  EXPECT_EQ(f["no_audio_source_or_control"], i == kNoAaux);
  EXPECT_EQ(f["no_video_source_or_control"], i == kNoVauxSource);
  EXPECT_EQ(f["no_subcode_packs"], false);
  EXPECT_EQ(f["no_vaux_packs"], false);
  EXPECT_EQ(f["timecode_non_consecutive"], false);
  if (i == kMarked) {
    EXPECT_EQ(f["video_sta"], nlohmann::json({{"2", 1}, {"7", 1}, {"15", 1}}));
    EXPECT_EQ(f["video_error_blocks_even"], 1);
    ASSERT_EQ(f["dif_sequences"].size(), 3u);
    EXPECT_EQ(f["dif_sequences"][2]["n"], 11);
    EXPECT_EQ(f["dif_sequences"][2]["video_sta"], nlohmann::json({{"15", 1}}));
  } else if (i == kAudio) {
    EXPECT_EQ(f["audio_error_samples_even"], 5);
    EXPECT_EQ(f["audio_error_blocks"], 2);
    ASSERT_EQ(f["dif_sequences"].size(), 2u);
    EXPECT_EQ(f["dif_sequences"][0]["audio_error_samples"], 5);
    EXPECT_EQ(f["dif_sequences"][1]["n"], 9);
  } else if (i == kConcealed) {
    EXPECT_EQ(f["video_sta"], nlohmann::json({{"10", 1620}}));
  } else {
    EXPECT_EQ(f["video_sta"], nlohmann::json::object());
    EXPECT_TRUE(f["dif_sequences"].empty());
  }
}

TEST_F(Check, JsonCountsEveryMarkExactlyWithOneReaderAndMany) {
  std::string single;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const auto r = ok({"check", "--json", "--threads", threads, path});
    if (single.empty()) single = r.out;
    EXPECT_EQ(r.out, single);  // the join puts the slices back in order
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["frames"].size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) ExpectFrame(j["frames"][i], i);
    EXPECT_EQ(j["summary"]["damaged_frames"], 3);
    EXPECT_EQ(j["summary"]["video_error_blocks"], 3 + 1620);
    EXPECT_EQ(j["summary"]["audio_error_samples"], 6 + 12 * 9 * 36);
    EXPECT_EQ(j["summary"]["fully_concealed_frames"], 1);
    EXPECT_EQ(j["summary"]["missing_pack_frames"], 2);
    ASSERT_EQ(j["summary"]["recordings"].size(), 1u);
    const auto& worst = j["summary"]["recordings"][0]["worst_frames"];
    ASSERT_EQ(worst.size(), 3u);
    EXPECT_EQ(worst[0]["index"], kConcealed);
    EXPECT_EQ(worst[1]["index"], kMarked);
    EXPECT_EQ(worst[2]["index"], kAudio);
    // The frame without AAUX has no audio source: its own run, between two of the clip's.
    ASSERT_EQ(j["runs"].size(), 3u);
    EXPECT_EQ(j["runs"][1]["first_frame"], kNoAaux);
    EXPECT_EQ(j["runs"][1]["frames"], 1);
    EXPECT_EQ(j["runs"][0]["audio_rate"], 48000);
  }
}

TEST_F(Check, CsvLinesAndExitCodes) {
  const auto r = ok({"check", "--csv", path});
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), size_t(kFrames) + 1);
  auto column = [&](const std::string& name) {
    std::vector<std::string> head;
    std::stringstream h(lines[0]);
    for (std::string c; std::getline(h, c, ',');) head.push_back(c);
    return size_t(std::find(head.begin(), head.end(), name) - head.begin());
  };
  auto cell = [&](int frame, const std::string& name) {
    std::stringstream l(lines[frame + 1]);
    std::string c;
    for (size_t i = 0; i <= column(name); ++i) std::getline(l, c, ',');
    return c;
  };
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cell(i, "index"), std::to_string(i));
    EXPECT_EQ(cell(i, "damaged"), i == kMarked || i == kAudio || i == kConcealed ? "1" : "0");
    EXPECT_EQ(cell(i, "video_error_blocks"), i == kMarked ? "3" : i == kConcealed ? "1620" : "0");
    EXPECT_EQ(cell(i, "sta_7"), i == kMarked ? "1" : "0");
    EXPECT_EQ(cell(i, "sta_10"), i == kConcealed ? "1620" : "0");
    EXPECT_EQ(cell(i, "audio_error_samples_1"), i == kAudio ? "6" : i == kConcealed ? "3888" : "0");
    EXPECT_EQ(cell(i, "no_aaux_packs"), i == kNoAaux ? "1" : "0");
    EXPECT_EQ(cell(i, "no_video_source_or_control"), i == kNoVauxSource ? "1" : "0");
  }
  EXPECT_EQ(run({"check", "--fail-on-damage", path}).exitCode, 3);
  const std::string clean = dir.file("clean.dv");
  ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Ntsc, 10, clean), "");
  EXPECT_EQ(run({"check", "--fail-on-damage", clean}).exitCode, 0);
  // Several files: an array, in order.
  const auto both = nlohmann::json::parse(ok({"check", "--json", clean, path}).out);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]["summary"]["damaged_frames"], 0);
  EXPECT_EQ(both[1]["summary"]["damaged_frames"], 3);
  const auto text = ok({"check", path}).out;
  EXPECT_NE(text.find("3 of 200 frames damaged"), std::string::npos) << text;
  EXPECT_NE(text.find("worst: frame 130"), std::string::npos) << text;
  fails({"check", dir.file("missing.dv")}, "missing.dv");
  // A pipe is spooled once and read by every reader from there.
  const auto piped = kotest::RunProcess(
      {"sh", "-c", "cat '" + path + "' | '" + std::string(KOTESSEL_BIN_DIR) + "/kotessel' --quiet check --json -"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  const auto fromPipe = nlohmann::json::parse(piped.out);
  EXPECT_EQ(fromPipe["summary"]["damaged_frames"], 3);
  EXPECT_EQ(fromPipe["frames"].size(), size_t(kFrames));
}

// Damage at a recording's first frame belongs to it, though the scene finder decides on that frame
// only at the next one.
TEST_F(Check, DamageAtARecordingsStartCountsInIt) {
  kotest::FfmpegDvOptions first, second;
  first.timecode = "10:00:00:00";
  first.created = "2019-05-04T10:11:12Z";
  second.timecode = "20:00:00:00";
  second.created = "2021-01-02T03:04:05Z";
  const std::string a = dir.file("a.dv"), b = dir.file("b.dv"), joined = dir.file("joined.dv");
  ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, 30, a, first), "");
  ASSERT_EQ(kotest::MakeFfmpegDv(kotest::FfmpegDv::Pal, 30, b, second), "");
  std::string bytes = readFile(a) + readFile(b);
  SetSta(reinterpret_cast<uint8_t*>(bytes.data()) + size_t(30) * kFrameSize625, 3, 3, 15);
  SetSta(reinterpret_cast<uint8_t*>(bytes.data()) + size_t(29) * kFrameSize625, 4, 4, 2);
  writeFile(joined, bytes);
  const auto j = nlohmann::json::parse(ok({"check", "--json", joined}).out);
  const auto& recordings = j["summary"]["recordings"];
  ASSERT_EQ(recordings.size(), 2u);
  EXPECT_EQ(recordings[1]["first_frame"], 30);
  EXPECT_EQ(recordings[0]["damaged_frames"], 1);
  EXPECT_EQ(recordings[0]["worst_frames"][0]["index"], 29);
  EXPECT_EQ(recordings[1]["damaged_frames"], 1);
  EXPECT_EQ(recordings[1]["worst_frames"][0]["index"], 30);
  const auto scenes = nlohmann::json::parse(ok({"scenes", "--json", joined}).out);
  ASSERT_EQ(scenes["scenes"].size(), 2u);
  EXPECT_EQ(scenes["scenes"][1]["damaged_frames"], 1);
}

TEST_F(Check, InfoScenesAndStrictFramesSeeTheDamage) {
  const auto info = ok({"info", path}).out;
  EXPECT_NE(info.find("damage      3 of 200 frames damaged"), std::string::npos) << info;
  const auto infoJson = nlohmann::json::parse(ok({"info", "--json", path}).out);
  EXPECT_EQ(infoJson["damage"]["damaged_frames"], 3);
  const auto scenes = nlohmann::json::parse(ok({"scenes", "--json", path}).out);
  ASSERT_EQ(scenes["scenes"].size(), 1u);
  EXPECT_EQ(scenes["scenes"][0]["damaged_frames"], 3);
  // The pictures before it stay (and are said to); the failure names the frame.
  const auto strict = run({"frames", "--strict", path, "-o", dir.file("pictures")});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("damaged.dv: frame 3 (00:00.120) is damaged (--strict): 3 video blocks marked by the deck"),
            std::string::npos)
      << strict.err;
  // A frame of random bytes decodes into something; --strict refuses it all the same.
  std::string bytes = readFile(path);
  uint32_t x = 12345;
  for (size_t i = size_t(kAudio) * kFrameSize625; i < size_t(kAudio + 1) * kFrameSize625; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  bytes[size_t(kAudio) * kFrameSize625] = 0;  // no header signature, whatever the generator gave
  const std::string noise = dir.file("noise.dv");
  writeFile(noise, bytes);
  const auto random = run({"frames", "--strict", noise, "-o", dir.file("noise"), "--start", "2.6s", "--count", "10"});
  EXPECT_EQ(random.exitCode, 1);
  EXPECT_NE(random.err.find("frame 70 (00:02.800) cannot be decoded (--strict): it has no DV header"),
            std::string::npos)
      << random.err;
  // Without --strict the marked frames are pictures like the rest.
  ok({"frames", path, "-o", dir.file("all"), "--count", "5"});
}

}  // namespace

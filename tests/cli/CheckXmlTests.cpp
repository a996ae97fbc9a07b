// `check --xml` on clips ffmpeg wrote and the test damaged as a deck marks damage: STA values
// in chosen blocks of chosen DIF sequences (even only, odd only), audio blocks filled with the
// error code, a frame wholly concealed, timecode repeated and skipped, packs removed. Every
// attribute and count of the report is compared, every other frame must be absent, and the
// document must keep the schema's rules.
#include <libxml/parser.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>

#include "CliFixture.h"
#include "FfmpegClips.h"
#include "FileBytes.h"
#include "SchemaRules.h"
#include "XmlReport.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDamage.h"
#include "dvmeta/PackLayout.h"
#include "dvmeta/Timecode.h"

namespace {

using namespace kotest::cli;
using kotessel::dvformat::BlockOffset;

// Frames damaged and what each must show.
constexpr int kEvenSta = 3, kOddSta = 5, kLostAudio = 7, kConcealed = 9, kRepeatedTc = 11, kSkippedTc = 13,
              kNoAudioPacks = 15, kNoPacks = 17, kNoVideoSource = 19, kCaptioned = 19, kBadParity = 20, kFrames = 22;
constexpr int kTcSkip = 5;  // frames the timecode jumps ahead at kSkippedTc

class CheckXml : public Cli {
 protected:
  struct Clip {
    std::vector<uint8_t> bytes;
    int frameSize = 0;
    int sequences = 0;
    bool is625 = false;
    uint8_t* frame(int i) { return bytes.data() + static_cast<size_t>(i) * frameSize; }
  };

  Clip make(kotest::FfmpegDv kind, const std::string& path) {
    Clip c;
    const std::string err = kotest::MakeFfmpegDv(kind, kFrames, path);
    EXPECT_EQ(err, "");
    c.bytes = kotest::ReadFileBytes(path);
    c.is625 = kotessel::dvformat::IsDsf625(c.bytes.at(3));
    c.frameSize = c.is625 ? kotessel::dvformat::kFrameSize625 : kotessel::dvformat::kFrameSize525;
    c.sequences = kotessel::dvformat::SequencesForFrameSize(c.frameSize);
    EXPECT_EQ(c.bytes.size(), static_cast<size_t>(kFrames) * c.frameSize);
    return c;
  }

  static void setSta(uint8_t* frame, int sequence, int videoBlock, int sta) {
    uint8_t& b = frame[BlockOffset(sequence, dvmeta::VideoBlockIndex(videoBlock)) + 3];
    b = static_cast<uint8_t>((b & 0x0F) | (sta << 4));
  }
  // Every 16-bit sample slot of audio block k of the sequence holds the error code.
  static void loseAudio(uint8_t* frame, int sequence, int k) {
    uint8_t* p = frame + BlockOffset(sequence, kotessel::dvformat::AudioBlockIndex(k)) + dvmeta::kAudioSampleBytesAt;
    for (int i = 0; i < dvmeta::kAudio16SlotsPerBlock; ++i) p[2 * i] = 0x80, p[2 * i + 1] = 0x00;
  }
  static void erase(uint8_t* pack) { std::fill(pack, pack + kotessel::dvformat::kPackSize, 0xFF); }
  static void eraseAauxPacks(Clip& c, int i) {
    for (int s = 0; s < c.sequences; ++s)
      for (int k = 0; k < kotessel::dvformat::kAudioBlocksPerSequence; ++k)
        erase(c.frame(i) + BlockOffset(s, kotessel::dvformat::AudioBlockIndex(k)) + kotessel::dvformat::kDifIdSize);
  }
  // VAUX packs with one of `headers`, or all of them.
  static void eraseVauxPacks(Clip& c, int i, std::vector<uint8_t> headers = {}) {
    for (int s = 0; s < c.sequences; ++s)
      for (int b = 0; b < kotessel::dvformat::kVauxBlocks; ++b)
        for (int p = 0; p < kotessel::dvformat::kPacksPerVauxBlock; ++p) {
          uint8_t* pack = c.frame(i) + BlockOffset(s, kotessel::dvformat::kFirstVauxBlock + b) +
                          kotessel::dvformat::kDifIdSize + p * kotessel::dvformat::kPackSize;
          if (headers.empty() || std::find(headers.begin(), headers.end(), pack[0]) != headers.end()) erase(pack);
        }
  }
  static void eraseSubcodePacks(Clip& c, int i) {
    for (int s = 0; s < c.sequences; ++s)
      for (int k = 0; k < dvmeta::kSyncBlocksPerSequence; ++k) erase(c.frame(i) + dvmeta::SyncBlockPackOffset(s, k));
  }
  // Rewrites every timecode pack of frame i.
  static void setTimecode(Clip& c, int i, const dvmeta::Timecode& tc) {
    for (int s = 0; s < c.sequences; ++s)
      for (int k = 0; k < dvmeta::kSyncBlocksPerSequence; ++k) {
        uint8_t* pack = c.frame(i) + dvmeta::SyncBlockPackOffset(s, k);
        if (pack[0] == dvmeta::kPackTimecode) dvmeta::EncodeTimecodePack(tc, c.is625, pack);
      }
  }

  void damage(Clip& c) {
    for (int v = 0; v < 5; ++v) setSta(c.frame(kEvenSta), 0, v, 10), setSta(c.frame(kEvenSta), 2, 130 - v, 10);
    for (int v = 0; v < 3; ++v) setSta(c.frame(kOddSta), 1, 40 + v, 7);
    for (int v = 0; v < 2; ++v) setSta(c.frame(kOddSta), 3, 70 + v, 15);
    loseAudio(c.frame(kLostAudio), 4, 0);
    loseAudio(c.frame(kLostAudio), 4, 1);
    loseAudio(c.frame(kLostAudio), 5, 8);
    for (int s = 0; s < c.sequences; ++s) {
      for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) setSta(c.frame(kConcealed), s, v, s < 4 ? 2 : 14);
      for (int k = 0; k < kotessel::dvformat::kAudioBlocksPerSequence; ++k) loseAudio(c.frame(kConcealed), s, k);
    }
    // From kRepeatedTc on the timecode runs one frame behind (that frame repeats the one
    // before), from kSkippedTc on it runs kTcSkip frames ahead.
    for (int i = kRepeatedTc; i < kFrames; ++i) {
      const int64_t shift = i < kSkippedTc ? -1 : kTcSkip - 1;
      setTimecode(c, i, dvmeta::AdvanceTimecode(*tcOf(c, 0), c.is625, i + shift));
    }
    eraseAauxPacks(c, kNoAudioPacks);
    eraseAauxPacks(c, kNoPacks);
    eraseVauxPacks(c, kNoPacks);
    eraseSubcodePacks(c, kNoPacks);
    eraseVauxPacks(c, kNoVideoSource,
                   {kotessel::dvformat::kPackVauxSource, kotessel::dvformat::kPackVauxSourceControl});
    // Closed caption packs in frames kCaptioned and kBadParity, where VAUX has room: null bytes
    // (0x80, odd parity), and in the second one a byte of even parity.
    for (int i : {kCaptioned, kBadParity}) {
      uint8_t* pack = c.frame(i) + BlockOffset(0, kotessel::dvformat::kFirstVauxBlock) +
                      kotessel::dvformat::kDifIdSize + 5 * kotessel::dvformat::kPackSize;
      ASSERT_EQ(pack[0], kotessel::dvformat::kPackNone);
      const uint8_t cc[5] = {dvmeta::kPackCaption, 0x80, 0x80, 0x80,
                             static_cast<uint8_t>(i == kBadParity ? 0x03 : 0x80)};
      std::copy(cc, cc + 5, pack);
    }
  }

  std::optional<dvmeta::Timecode> tcOf(Clip& c, int i) {
    return dvmeta::DecodeTimecodePack(c.frame(i) + dvmeta::SyncBlockPackOffset(0, 0), c.is625);
  }
};

// A frame element in one line: its attributes (n, pos and pts left out) and children, e.g.
// "tc_r=1 | dseq0:sta10=5 | sta10=10/10".
std::string summary(xmlNode* frame) {
  std::string s;
  for (const auto& [k, v] : Attributes(frame))
    if (k != "n" && k != "pos" && k != "pts" && k != "tc" && k != "rdt" && k != "seqn" && k != "abst")
      s += (s.empty() ? "" : " ") + k + "=" + v;
  for (xmlNode* c : ChildElements(frame)) {
    auto a = Attributes(c);
    s += " | ";
    if (Text(c->name) == "dseq") {
      s += "dseq" + a["n"] + ":";
      bool first = true;
      for (xmlNode* d : ChildElements(c)) {
        auto b = Attributes(d);
        s += (first ? "" : ",") + Text(d->name) + b["t"] + "=" + b["n"];
        first = false;
      }
    } else {
      s += Text(c->name) + a["t"] + "=" + a["n"] + "/" + a["n_even"];
    }
  }
  return s;
}

TEST_F(CheckXml, ReportsEveryDamageExactlyOnFfmpegClips) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (auto kind : {kotest::FfmpegDv::Pal, kotest::FfmpegDv::Ntsc}) {
    SCOPED_TRACE(kotest::FfmpegDvName(kind));
    const std::string clipPath = dir.file(std::string(kotest::FfmpegDvName(kind)) + ".dv");
    Clip c = make(kind, clipPath);
    if (HasFailure()) return;
    damage(c);
    writeFile(clipPath, std::string(c.bytes.begin(), c.bytes.end()));
    const std::string out = dir.file(std::string(kotest::FfmpegDvName(kind)) + ".xml");
    ok({"check", clipPath, "--xml", "-o", out});
    const std::string xml = readFile(out);
    EXPECT_EQ(SchemaViolations(xml), std::vector<std::string>{});
    // The text summary says which frames' errors sit in one parity of DIF sequences only.
    EXPECT_NE(ok({"check", clipPath}).out.find("errors only in even DIF sequences in 1 frames, only in odd in 1"),
              std::string::npos);

    XmlDoc doc = ParseXml(xml);
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const auto top = ChildElements(root);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(Text(ChildElements(top[0])[0]->children->content), "kotessel");
    EXPECT_EQ(Text(ChildElements(top[0])[1]->children->content), KOTESSEL_VERSION);
    auto media = Attributes(top[1]);
    EXPECT_EQ(media["ref"], clipPath);
    EXPECT_EQ(media["format"], "DV");
    EXPECT_EQ(media["size"], std::to_string(c.bytes.size()));

    const int n = c.sequences, half = n / 2, all = 135 * n;
    // Runs: the frames without audio source packs have no audio rate and no channels.
    std::vector<std::string> runs;
    std::map<int, std::string> frames, timecodes;
    for (xmlNode* run : ChildElements(top[1])) {
      auto a = Attributes(run);
      runs.push_back(a["count"] + " " + a["pts"] + " " + a["end_pts"] + " " + a["size"] + " " + a["video_rate"] + " " +
                     a["chroma_subsampling"] + " " + a["aspect_ratio"] + " " + a["audio_rate"] + " " + a["channels"] +
                     " " + a["scan_type"] + a["captions"]);
      for (xmlNode* f : ChildElements(run)) {
        auto fa = Attributes(f);
        const int i = std::stoi(fa["n"]);
        frames[i] = summary(f);
        EXPECT_EQ(fa["pos"], std::to_string(static_cast<int64_t>(i) * c.frameSize)) << i;
        EXPECT_EQ(fa["pts"], kotessel::cli::XmlPts(i, c.is625)) << i;
        timecodes[i] = fa["tc"];
      }
    }
    const std::string picture = c.is625 ? "720x576 25 4:2:0 4/3" : "720x480 30000/1001 4:1:1 4/3";
    const auto pts = [&](int i) { return kotessel::cli::XmlPts(i, c.is625); };
    const std::vector<std::string> expectedRuns = {
        "15 " + pts(0) + " " + pts(15) + " " + picture + " 48000 2 B",
        "1 " + pts(15) + " " + pts(16) + " " + picture + "  0 B",
        "1 " + pts(16) + " " + pts(17) + " " + picture + " 48000 2 B",
        "1 " + pts(17) + " " + pts(18) + " " + picture + "  0 B",
        "4 " + pts(18) + " " + pts(22) + " " + picture + " 48000 2 Bp",
    };
    EXPECT_EQ(runs, expectedRuns);

    // ffmpeg writes the same sequence number (6) into every frame, so from the second frame on
    // each repeats it; the rest is the damage made above.
    std::map<int, std::string> expected;
    for (int i = 1; i < kFrames; ++i) expected[i] = "seqn_r=1";
    expected[kEvenSta] += " | dseq0:sta10=5 | dseq2:sta10=5 | sta10=10/10";
    expected[kOddSta] += " | dseq1:sta7=3 | dseq3:sta15=2 | sta7=3/0 | sta15=2/0";
    expected[kLostAudio] += " | dseq4:aud1=2 | dseq5:aud1=1 | aud1=3/2";
    expected[kRepeatedTc] = "seqn_r=1 tc_r=1";
    expected[kSkippedTc] = "seqn_r=1 tc_nc=1";
    expected[kNoAudioPacks] = "no_pack_aud=1 seqn_r=1";
    expected[kNoPacks] = "no_pack=1 seqn_r=1";
    expected[kNoVideoSource] = "caption=on no_sourceorcontrol_vid=1 seqn_r=1";
    expected[kBadParity] = "caption-parity=mismatch seqn_r=1";
    expected[kBadParity + 1] = "caption=off seqn_r=1";
    std::string concealed = "full_conceal=1 full_conceal_aud=1 full_conceal_vid=1 seqn_r=1";
    for (int s = 0; s < n; ++s)
      concealed += " | dseq" + std::to_string(s) + ":sta" + (s < 4 ? "2" : "14") + "=135,aud1=9";
    concealed += " | sta2=540/270 | sta14=" + std::to_string(all - 540) + "/" + std::to_string(all / 2 - 270) +
                 " | aud1=" + std::to_string(9 * n) + "/" + std::to_string(9 * half);
    expected[kConcealed] = concealed;
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(timecodes[kRepeatedTc], dvmeta::FormatTimecode(*tcOf(c, kRepeatedTc - 1)));
    EXPECT_EQ(timecodes[kSkippedTc],
              dvmeta::FormatTimecode(dvmeta::AdvanceTimecode(*tcOf(c, 0), c.is625, kSkippedTc + kTcSkip - 1)));
    EXPECT_EQ(timecodes[kNoPacks], "");

    // --json tells the same counts: per DIF sequence, in all and in even sequences.
    const auto j = nlohmann::json::parse(ok({"check", clipPath, "--json"}).out)["frames"];
    ASSERT_EQ(j.size(), size_t(kFrames));
    for (const auto& [i, what] : frames) {
      SCOPED_TRACE(i);
      const auto& f = j[i];
      std::string fromJson = what.substr(0, what.find(" |"));
      for (const auto& q : f["dif_sequences"]) {
        if (q["video_sta"].empty() && q["audio_concealed_blocks"] == 0) continue;
        fromJson += " | dseq" + std::to_string(q["n"].get<int>()) + ":";
        std::string parts;
        for (int t = 1; t < 16; ++t)
          if (q["video_sta"].contains(std::to_string(t)))
            parts += (parts.empty() ? "" : ",") + std::string("sta") + std::to_string(t) + "=" +
                     std::to_string(q["video_sta"][std::to_string(t)].get<int>());
        if (q["audio_concealed_blocks"] != 0)
          parts += (parts.empty() ? "" : ",") + std::string("aud1=") +
                   std::to_string(q["audio_concealed_blocks"].get<int>());
        fromJson += parts;
      }
      for (int v = 1; v < 16; ++v) {
        const std::string t = std::to_string(v);
        if (f["video_sta"].contains(t))
          fromJson += " | sta" + t + "=" + std::to_string(f["video_sta"][t].get<int>()) + "/" +
                      std::to_string(f["video_sta_even"].value(t, 0));
      }
      if (f["audio_concealed_blocks"] != 0)
        fromJson += " | aud1=" + std::to_string(f["audio_concealed_blocks"].get<int>()) + "/" +
                    std::to_string(f["audio_concealed_blocks_even"].get<int>());
      EXPECT_EQ(fromJson, what);
    }
  }
}

TEST_F(CheckXml, WritesItsFileAsEveryOutputIsWritten) {
  if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string clip = dir.file("clip.dv"), out = dir.file("clip.xml");
  Clip c = make(kotest::FfmpegDv::Pal, clip);
  setSta(c.frame(2), 1, 0, 15);
  writeFile(clip, std::string(c.bytes.begin(), c.bytes.end()));

  // Standard output and a file carry the same document; damage exits 3 when asked.
  const std::string streamed = ok({"check", clip, "--xml"}).out;
  EXPECT_EQ(SchemaViolations(streamed), std::vector<std::string>{});
  EXPECT_EQ(run({"check", clip, "--xml", "-o", out, "--fail-on-damage"}).exitCode, 3);
  EXPECT_EQ(readFile(out), streamed);
  EXPECT_NE(streamed.find("<sta t=\"15\" n=\"1\" n_even=\"0\"/>"), std::string::npos);

  // An existing file is kept without -y, replaced with it; the input is never an output.
  writeFile(out, "mine");
  fails({"check", clip, "--xml", "-o", out}, out);
  EXPECT_EQ(readFile(out), "mine");
  ok({"-y", "check", clip, "--xml", "-o", out});
  EXPECT_EQ(readFile(out), streamed);
  fails({"-y", "check", clip, "--xml", "-o", clip}, clip);
  EXPECT_EQ(kotest::ReadFileBytes(clip), c.bytes);

  // An input that is not DV fails before the output is touched, and leaves no temporary.
  const std::string junk = dir.file("junk.dv");
  writeFile(junk, std::string(200000, 'x'));
  fails({"-y", "check", junk, "--xml", "-o", out}, junk);
  EXPECT_EQ(readFile(out), streamed);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();

  // Usage errors: exit 2, one line.
  const std::vector<std::vector<std::string>> usage = {
      {"check", clip, clip, "--xml"}, {"check", clip, "--xml", "--json"}, {"check", clip, "-o", out}};
  for (const auto& args : usage) {
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace

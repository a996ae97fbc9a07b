// The XML damage report from frames whose facts the test sets: the run elements and their
// attributes, which frames get an element and with what, the per-sequence counts and the
// even/odd split, caption marks, and a run far longer than the report holds in memory.
#include <gtest/gtest.h>

#include <string>

#include "SchemaRules.h"
#include "XmlReport.h"

using dvmeta::Continuity;
using dvmeta::FrameDamage;
using kotessel::cli::XmlPts;
using kotessel::cli::XmlReport;
using kotest::cli::SchemaViolations;

namespace {

FrameDamage Clean(int64_t index, bool is625 = true) {
  FrameDamage f;
  f.index = index;
  f.is625 = is625;
  f.sequences = is625 ? 12 : 10;
  f.offset = static_cast<uint64_t>(index) * (is625 ? 144000 : 120000);
  f.size = is625 ? 144000 : 120000;
  f.readable = true;
  f.videoBlocks = 135 * f.sequences;
  f.videoSta[0] = f.videoBlocks;
  for (int s = 0; s < f.sequences; ++s) f.perSequence[s].sta[0] = 135;
  f.packs.is625 = is625;
  f.packs.timecode = dvmeta::FramesToTimecode(index, is625, false);
  f.packs.recorded = dvmeta::RecordingTime{2024, 5, 6, 7, 8, 9};
  f.packs.audio = dvmeta::AudioSource{true, 16, 48000, 1, 1};
  f.packs.displaySelect = 0;
  return f;
}

void SetSta(FrameDamage& f, int sequence, int sta, int blocks) {
  f.perSequence[sequence].sta[sta] += blocks;
  f.perSequence[sequence].sta[0] -= blocks;
  f.perSequence[sequence].videoErrorBlocks += blocks;
  f.videoSta[sta] += blocks;
  f.videoSta[0] -= blocks;
  f.videoErrorBlocks += blocks;
  if (sequence % 2 == 0) {
    f.videoStaEven[sta] += blocks;
    f.videoErrorBlocksEven += blocks;
  }
}

void SetAudioLost(FrameDamage& f, int sequence, int blocks) {
  f.perSequence[sequence].audioConcealedBlocks += blocks;
  f.perSequence[sequence].audioErrorBlocks += blocks;
  f.perSequence[sequence].audioErrorSamples += 36 * blocks;
  f.audioConcealedBlocks += blocks;
  f.audioErrorBlocks += blocks;
  f.audioErrorSamples[0] += 36 * blocks;
  f.audioErrorSamplesTotal += 36 * blocks;
  if (sequence % 2 == 0) {
    f.audioConcealedBlocksEven += blocks;
    f.audioErrorBlocksEven += blocks;
    f.audioErrorSamplesEven += 36 * blocks;
  }
}

std::string Report(const std::vector<std::pair<FrameDamage, Continuity>>& frames) {
  std::string out;
  XmlReport r([&](const char* p, size_t n) { out.append(p, n); }, "kotessel", "9.9", {"in \"put\".dv", 123, true});
  for (const auto& [f, c] : frames) r.add(f, c);
  r.finish();
  return out;
}

Continuity NewRun() {
  Continuity c;
  c.newRun = true;
  return c;
}

}  // namespace

TEST(XmlPts, IsTheFrameStartToTheMicrosecond) {
  const struct {
    int64_t index;
    bool is625;
    const char* pts;
  } cases[] = {
      {0, true, "00:00:00.000000"},           {1, true, "00:00:00.040000"},        {90000, true, "01:00:00.000000"},
      {1, false, "00:00:00.033367"},  // 33366.67 rounds up
      {2, false, "00:00:00.066733"},          {771, false, "00:00:25.725700"},     {1799, false, "00:01:00.026633"},
      {107892, false, "00:59:59.996400"},     {1402597, false, "12:59:59.986567"}, {1170000, true, "13:00:00.000000"},
      {360000000, true, "4000:00:00.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(XmlPts(c.index, c.is625), c.pts);
  }
}

TEST(XmlReport, WritesRunsAndTheNotableFramesWithTheirCountsExactly) {
  std::vector<std::pair<FrameDamage, Continuity>> frames;
  frames.emplace_back(Clean(0), NewRun());
  FrameDamage hit = Clean(1);
  SetSta(hit, 0, 10, 3);  // STA 10 in even sequences only, 7 in an odd one
  SetSta(hit, 2, 10, 2);
  SetSta(hit, 3, 7, 1);
  SetAudioLost(hit, 4, 2);
  hit.seqn = 0xA;
  frames.emplace_back(hit, Continuity{});
  frames.emplace_back(Clean(2), Continuity{});
  Continuity repeated;
  repeated.timecodeRepeated = true;
  frames.emplace_back(Clean(3), repeated);
  // A 16:9 run: its first frame lacks audio packs, the second every pack.
  FrameDamage wide = Clean(4);
  wide.packs.displaySelect = 2;
  wide.noAauxPacks = wide.noAudioSourceOrControl = true;
  frames.emplace_back(wide, NewRun());
  FrameDamage bare = Clean(5);
  bare.packs.displaySelect = 2;
  bare.packs.timecode.reset();
  bare.packs.recorded.reset();
  bare.noSubcodePacks = bare.noVauxPacks = bare.noAauxPacks = true;
  bare.noVideoSourceOrControl = bare.noAudioSourceOrControl = true;
  frames.emplace_back(bare, Continuity{});
  // Bytes that are not DV: a run of their own, timed as the file's frames are.
  FrameDamage foreign;
  foreign.index = 6;
  foreign.offset = 6 * 144000;
  frames.emplace_back(foreign, NewRun());

  const std::string xml = Report(frames);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<dvrescue xmlns=\"https://mediaarea.net/dvrescue\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"https://mediaarea.net/dvrescue https://mediaarea.net/dvrescue/dvrescue.xsd\" "
            "version=\"1.2\">\n"
            "  <creator>\n"
            "    <program>kotessel</program>\n"
            "    <version>9.9</version>\n"
            "  </creator>\n"
            "  <media ref=\"in &quot;put&quot;.dv\" format=\"DV\" size=\"123\">\n"
            "    <frames scan_type=\"B\" count=\"4\" pts=\"00:00:00.000000\" end_pts=\"00:00:00.160000\" "
            "size=\"720x576\" video_rate=\"25\" chroma_subsampling=\"4:2:0\" aspect_ratio=\"4/3\" "
            "audio_rate=\"48000\" channels=\"2\">\n"
            "      <frame n=\"1\" pos=\"144000\" pts=\"00:00:00.040000\" tc=\"00:00:00:01\" "
            "rdt=\"2024-05-06 07:08:09\" seqn=\"A\">\n"
            "        <dseq n=\"0\">\n"
            "          <sta t=\"10\" n=\"3\"/>\n"
            "        </dseq>\n"
            "        <dseq n=\"2\">\n"
            "          <sta t=\"10\" n=\"2\"/>\n"
            "        </dseq>\n"
            "        <dseq n=\"3\">\n"
            "          <sta t=\"7\" n=\"1\"/>\n"
            "        </dseq>\n"
            "        <dseq n=\"4\">\n"
            "          <aud t=\"1\" n=\"2\"/>\n"
            "        </dseq>\n"
            "        <sta t=\"7\" n=\"1\" n_even=\"0\"/>\n"
            "        <sta t=\"10\" n=\"5\" n_even=\"5\"/>\n"
            "        <aud t=\"1\" n=\"2\" n_even=\"2\"/>\n"
            "      </frame>\n"
            "      <frame n=\"3\" pos=\"432000\" pts=\"00:00:00.120000\" tc=\"00:00:00:03\" tc_r=\"1\" "
            "rdt=\"2024-05-06 07:08:09\"/>\n"
            "    </frames>\n"
            "    <frames scan_type=\"B\" count=\"2\" pts=\"00:00:00.160000\" end_pts=\"00:00:00.240000\" "
            "size=\"720x576\" video_rate=\"25\" chroma_subsampling=\"4:2:0\" aspect_ratio=\"16/9\" "
            "audio_rate=\"48000\" channels=\"2\">\n"
            "      <frame n=\"4\" pos=\"576000\" pts=\"00:00:00.160000\" tc=\"00:00:00:04\" "
            "rdt=\"2024-05-06 07:08:09\" no_pack_aud=\"1\"/>\n"
            "      <frame n=\"5\" pos=\"720000\" pts=\"00:00:00.200000\" no_pack=\"1\"/>\n"
            "    </frames>\n"
            "    <frames count=\"1\" pts=\"00:00:00.240000\" end_pts=\"00:00:00.280000\">\n"
            "      <frame n=\"6\" pos=\"864000\" pts=\"00:00:00.240000\" no_pack=\"1\"/>\n"
            "    </frames>\n"
            "  </media>\n"
            "</dvrescue>\n");
  EXPECT_EQ(SchemaViolations(xml), std::vector<std::string>{});
}

TEST(XmlReport, MarksCaptionsOnAndOffOnlyInAPartlyCaptionedRun) {
  const struct {
    const char* name;
    std::vector<bool> captions;
    const char* attribute;           // the run's captions, or nullptr
    std::vector<std::string> marks;  // n:on / n:off of the frame elements
  } cases[] = {
      {"none", {false, false, false}, nullptr, {}},
      {"all", {true, true, true}, "y", {}},
      {"from the first", {true, true, false, true}, "p", {"0:on", "2:off", "3:on"}},
      {"from the middle", {false, true, true}, "p", {"1:on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<FrameDamage, Continuity>> frames;
    for (size_t i = 0; i < c.captions.size(); ++i) {
      FrameDamage f = Clean(static_cast<int64_t>(i));
      f.captions = c.captions[i];
      frames.emplace_back(f, i == 0 ? NewRun() : Continuity{});
    }
    const std::string xml = Report(frames);
    EXPECT_EQ(SchemaViolations(xml), std::vector<std::string>{});
    kotest::cli::XmlDoc doc = kotest::cli::ParseXml(xml);
    ASSERT_TRUE(doc);
    xmlNode* run = kotest::cli::ChildElements(kotest::cli::ChildElements(xmlDocGetRootElement(doc.get()))[1]).at(0);
    auto a = kotest::cli::Attributes(run);
    EXPECT_EQ(a.count("captions") ? a["captions"] : "<none>", c.attribute ? c.attribute : "<none>");
    std::vector<std::string> marks;
    for (xmlNode* f : kotest::cli::ChildElements(run)) {
      auto fa = kotest::cli::Attributes(f);
      if (fa.count("caption")) marks.push_back(fa["n"] + ":" + fa["caption"]);
    }
    EXPECT_EQ(marks, c.marks);
  }
}

TEST(XmlReport, ARunLongerThanMemoryHoldsComesOutWholeAndInOrder) {
  // 40000 frame elements of some 220 bytes: far more than the report keeps in memory.
  constexpr int kFrames = 40000;
  std::string xml;
  XmlReport r([&](const char* p, size_t n) { xml.append(p, n); }, "kotessel", "9.9", {"long.dv", 1, false});
  for (int i = 0; i < kFrames; ++i) {
    FrameDamage f = Clean(i, false);
    SetSta(f, i % 10, 14, 1 + i % 5);
    r.add(f, i == 0 ? NewRun() : Continuity{});
  }
  r.finish();
  EXPECT_GT(xml.size(), size_t{8} << 20);
  EXPECT_EQ(SchemaViolations(xml), std::vector<std::string>{});
  int expected = 0;
  const std::string tag = "<frame n=\"";
  for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + 1))
    ASSERT_EQ(std::stoi(xml.substr(at + tag.size(), 8)), expected++);
  EXPECT_EQ(expected, kFrames);
  EXPECT_NE(xml.find("count=\"40000\" pts=\"00:00:00.000000\" end_pts=\"00:22:14.666667\""), std::string::npos);
}

// The HTML damage report: escaping of outside text (file names are bytes), the images it carries,
// the blocks painted on thumbnails, what it folds frames into, and the document in a real
// headless browser, offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "HeadlessBrowser.h"
#include "HtmlReport.h"
#include "HtmlWriter.h"
#include "Picture.h"
#include "TempDir.h"
#include "Thumbnail.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDamage.h"
#include "dvsynth/DvSynth.h"

namespace {

using kotessel::cli::HtmlReport;
using kotessel::cli::HtmlWriter;
using kotessel::cli::Picture;
using kotessel::cli::Thumbnail;

TEST(HtmlWriter, EscapesMarkupAndEveryByteThatIsNotText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.dv", "plain.dv"},
      {"<script>alert('x')</script>&\"", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x9E.dv", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x9E.dv"},
      {"latin1 caf\xE9.dv", "latin1 caf\\xE9.dv"},                          // a lone byte of another encoding
      {"\xC0\xAF overlong", "\\xC0\\xAF overlong"},                         // '/' written long
      {"\xED\xA0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},              // an encoded surrogate
      {"cut \xE2\x82", "cut \\xE2\\x82"},                                   // a sequence cut short
      {"\x01\x1B[31m\x7F tab\tline\n", "\\x01\\x1B[31m\\x7F tab\tline\n"},  // controls shown
      {std::string("nul\0here", 8), "nul\\x00here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HtmlWriter::escape(in), out) << in;
}

TEST(HtmlWriter, DataUrisAreBase64) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xFF\xFE", "//4="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(HtmlWriter::dataUri("image/png", in), "data:image/png;base64," + out);
}

Picture Grey(int width, int height, uint8_t level = 100) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.assign(static_cast<size_t>(width) * height * 3, level);
  return p;
}

const uint8_t* Pixel(const Picture& p, int x, int y) { return &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]; }

TEST(Thumbnail, PaintsOnlyTheMarkedBlocksInTheirColour) {
  Picture p = Grey(64, 32);
  Thumbnail::mark(p, {{{16, 8, 16, 16}, 7}, {{56, 24, 32, 8}, 2}});  // the second reaches outside
  const auto red = Thumbnail::staColour(7);
  EXPECT_TRUE(std::equal(red.begin(), red.end(), Pixel(p, 16, 8))) << "edge in the colour";
  EXPECT_EQ(Pixel(p, 20, 12)[0], (100 + red[0] + 1) / 2) << "inside half and half";
  EXPECT_EQ(Pixel(p, 15, 8)[0], 100) << "outside untouched";
  EXPECT_EQ(Pixel(p, 32, 8)[0], 100);
  EXPECT_EQ(Pixel(p, 63, 26)[2], (100 + Thumbnail::staColour(2)[2] + 1) / 2);
  EXPECT_NE(Thumbnail::staColour(2), Thumbnail::staColour(10));
  EXPECT_NE(Thumbnail::staColour(7), Thumbnail::staColour(15));
  EXPECT_EQ(Thumbnail::staColour(4), Thumbnail::staColour(6));
  EXPECT_EQ(Thumbnail::staColour(3), Thumbnail::staColour(13)) << "undefined values share one colour";

  Picture q = Grey(5, 4, 0);
  for (int x = 0; x < 2; ++x) q.rgb[(0 * 5 + x) * 3] = 200;  // two of the first 2x2 block
  const Picture s = Thumbnail::shrink(q, 2);
  EXPECT_EQ(s.width, 2);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(Pixel(s, 0, 0)[0], 100);
  EXPECT_EQ(Pixel(s, 1, 0)[0], 0);
}

HtmlReport::Settings Pal(long long frames) {
  HtmlReport::Settings s;
  s.file = "tape \xE9<1>.dv";
  s.frames = frames;
  s.sampleRate = 48000;
  s.channels = 2;
  return s;
}

using Frame = std::vector<uint8_t>;

Frame CleanFrame(dvsynth::TvSystem system = dvsynth::TvSystem::k625_50) {
  dvsynth::ClipOptions o;
  o.system = system;
  o.picture = dvsynth::PictureKind::StillPattern;
  dvsynth::Synthesizer synth(o);
  Frame f(synth.frameSize());
  synth.Encode(f.data());
  return f;
}

// Damage as a deck marks it: the STA nibble of video block `v` of `sequence`, and the error code
// in the first `slots` 16-bit sample slots of audio block `k`.
void SetSta(Frame& f, int sequence, int v, int sta) {
  uint8_t& b = f[kotessel::dvformat::BlockOffset(sequence, dvmeta::VideoBlockIndex(v)) + 3];
  b = static_cast<uint8_t>((sta << 4) | (b & 0x0F));
}
void SetAudioErrors(Frame& f, int sequence, int k, int slots) {
  const int at =
      kotessel::dvformat::BlockOffset(sequence, kotessel::dvformat::AudioBlockIndex(k)) + dvmeta::kAudioSampleBytesAt;
  for (int i = 0; i < slots; ++i) f[at + 2 * i] = 0x80, f[at + 2 * i + 1] = 0x00;
}

// Frames through the analysis into the report, a recording starting at each of `starts`.
void Feed(HtmlReport& report, const std::vector<Frame>& frames, const std::vector<long long>& starts = {}) {
  dvmeta::DamageTracker tracker;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto damage = dvmeta::AnalyseFrame(frames[i].data(), frames[i].size(), static_cast<int64_t>(i));
    const bool start = std::find(starts.begin(), starts.end(), static_cast<long long>(i)) != starts.end();
    report.add(damage, tracker.Add(damage), start);
  }
}

// Two recordings, damage in chosen frames: the worst frames rank by uncorrected blocks, then
// error blocks, then audio; the summary adds up; the timeline marks where recordings start.
TEST(HtmlReport, FoldsAnalysedFramesIntoRecordingsAndWorstFrames) {
  const Frame clean = CleanFrame();
  std::vector<Frame> frames(100, clean);
  for (int v = 0; v < 5; ++v) SetSta(frames[10], 2, v, 10);
  SetSta(frames[20], 1, 0, 7), SetSta(frames[20], 3, 9, 15), SetSta(frames[20], 5, 100, 2);
  SetAudioErrors(frames[70], 0, 0, 36), SetAudioErrors(frames[70], 1, 4, 36), SetAudioErrors(frames[70], 7, 8, 28);
  for (int s = 0; s < 12; ++s)
    for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) SetSta(frames[80], s, v, 12);
  HtmlReport report(Pal(100));
  Feed(report, frames, {60});
  EXPECT_EQ(report.picturesWanted(), (std::vector<long long>{0, 10, 20, 60, 70, 80}));
  const std::string html = report.html();
  EXPECT_NE(html.find("<td>60</td><td>2</td><td>8</td><td>2</td><td>0</td><td>0</td>"), std::string::npos)
      << "recording 1: frames, damaged, blocks, uncorrected, audio, concealed";
  EXPECT_NE(html.find("<td>40</td><td>2</td><td>1620</td><td>0</td><td>100</td><td>1</td>"), std::string::npos);
  EXPECT_NE(html.find("<th>100</th><th>4</th><th>1628</th><th>2</th><th>100</th><th>1</th>"), std::string::npos);
  EXPECT_NE(html.find("recording 2 starts at frame 60"), std::string::npos);
  const auto at = [&](const std::string& s) { return html.find("<figcaption>" + s); };
  EXPECT_LT(at("frame 20 at"), at("frame 80 at"));
  EXPECT_LT(at("frame 80 at"), at("frame 10 at"));
  EXPECT_LT(at("frame 10 at"), at("frame 70 at"));
  EXPECT_NE(html.find("per DIF sequence: 0 0 5 0 0 0 0 0 0 0 0 0 (even 5, odd 0); only in even"), std::string::npos);
  EXPECT_NE(html.find("per DIF sequence: 0 1 0 1 0 1 0 0 0 0 0 0 (even 0, odd 3); only in odd"), std::string::npos);
  EXPECT_NE(html.find("tape \\xE9&lt;1&gt;.dv"), std::string::npos);
  EXPECT_EQ(html.find("tape \xE9"), std::string::npos) << "a byte that is not UTF-8 went out as it was";
}

// A frame of bytes that are no DV at all counts for nothing in the block counts, yet it is the
// worst a tape can hold: it ranks first and says why.
TEST(HtmlReport, AnUnreadableFrameRanksWorst) {
  std::vector<Frame> frames(4, CleanFrame());
  for (int s = 0; s < 12; ++s)
    for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) SetSta(frames[1], s, v, 15);
  std::fill(frames[2].begin(), frames[2].end(), 0x5A);
  HtmlReport report(Pal(4));
  Feed(report, frames);
  const std::string html = report.html();
  const auto at = [&](const std::string& s) { return html.find("<figcaption>" + s); };
  ASSERT_NE(at("frame 2 at"), std::string::npos);
  EXPECT_LT(at("frame 2 at"), at("frame 1 at"));
  EXPECT_NE(html.find("not readable as DV"), std::string::npos);
}

// The blocks painted on a worst frame's thumbnail are the ones the deck marked, where the
// macroblock map puts them, in their STA's colour.
TEST(HtmlReport, PaintsTheMarkedMacroblocks) {
  std::vector<Frame> frames(2, CleanFrame());
  SetSta(frames[1], 4, 17, 7);
  HtmlReport report(Pal(2));
  Feed(report, frames);
  ASSERT_EQ(report.picturesWanted(), (std::vector<long long>{0, 1}));
  const auto rect = dvmeta::MacroblockRect(4, 17, 12, dvmeta::VideoSampling::k420);
  ASSERT_TRUE(rect);
  Picture grey = Grey(720, 576);
  Picture expected = grey;
  Thumbnail::mark(expected, {{*rect, 7}});
  report.setPicture(1, grey, frames[1].data(), frames[1].size());
  const std::string html = report.html();
  const std::string uri = HtmlWriter::dataUri("image/png", Thumbnail::shrink(expected, 2).pngBytes());
  EXPECT_NE(html.find(uri), std::string::npos) << "the worst frame's picture is the marked one, at half size";
}

// A 13-hour tape: the document's size is set by the bins, not the frames.
TEST(HtmlReport, StaysSmallForALongTape) {
  Frame bad = CleanFrame();
  SetSta(bad, 0, 0, 15), SetSta(bad, 1, 0, 4);
  const Frame clean = CleanFrame();
  const auto cleanDamage = dvmeta::AnalyseFrame(clean.data(), clean.size());
  const auto badDamage = dvmeta::AnalyseFrame(bad.data(), bad.size());
  const long long frames = 13LL * 3600 * 25;
  HtmlReport report(Pal(frames));
  for (long long i = 0; i < frames; ++i) {
    const bool isBad = i % 997 == 5;
    report.add(isBad ? badDamage : cleanDamage, {}, i % 90000 == 0);
  }
  const std::string html = report.html();
  EXPECT_LT(html.size(), 600u * 1024) << "bytes";
  EXPECT_EQ(report.picturesWanted().size(), 13u + HtmlReport::kWorstFrames);
}

std::string Attribute(const std::string& dom, const std::string& name) {
  std::smatch m;
  return std::regex_search(dom, m, std::regex(name + "=\"([^\"]*)\"")) ? std::string(m[1]) : "<none>";
}

// The test's own probe, put before the document's policy: it counts the images that decoded.
constexpr const char* kImageProbe =
    "<script>addEventListener('load', () => { let n = 0; for (const i of document.images) "
    "if (i.complete && i.naturalWidth > 0) n++; document.body.setAttribute('data-decoded', n); "
    "document.body.setAttribute('data-svgs', document.querySelectorAll('svg').length); });</script>";

// What a browser makes of a document: no console message at all (the report has no script, so any
// is a blocked fetch or a broken part), and every image decoded.
void ExpectRendersOffline(const std::string& html, int images, int svgs, const std::string& screenshot = "") {
  std::string why;
  if (!kotest::ChromiumRuns(why)) GTEST_SKIP() << why;
  kotest::TempDir dir;
  const std::string plain = dir.file("report.html"), probed = dir.file("probed.html");
  std::ofstream(plain, std::ios::binary) << html;
  std::string withProbe = html;
  withProbe.insert(withProbe.find("<head>") + 6, kImageProbe);
  std::ofstream(probed, std::ios::binary) << withProbe;

  const kotest::BrowserRun run = kotest::RunChromium(plain, screenshot);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(run.console.empty()) << run.console.front();
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = run.dom.find(what); at != std::string::npos; at = run.dom.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<img src=\"data:image/png;base64,"), images);
  EXPECT_EQ(count("<svg"), svgs);
  EXPECT_EQ(count("<svg class=\"timeline\""), 1);
  const kotest::BrowserRun probe = kotest::RunChromium(probed);
  ASSERT_EQ(probe.exitCode, 0) << probe.log;
  EXPECT_EQ(Attribute(probe.dom, "data-decoded"), std::to_string(images));
  EXPECT_EQ(Attribute(probe.dom, "data-svgs"), std::to_string(svgs));
}

TEST(HtmlReport, RendersInHeadlessChromiumOffline) {
  std::vector<Frame> frames(50, CleanFrame());
  for (int v = 0; v < 40; ++v) SetSta(frames[30], v % 12, v * 3, v < 10 ? 7 : 10);
  SetAudioErrors(frames[30], 2, 2, 36);
  HtmlReport report(Pal(50));
  Feed(report, frames, {25});
  for (long long i : report.picturesWanted())
    report.setPicture(i, Grey(720, 576, static_cast<uint8_t>(i * 5)), frames[i].data(), frames[i].size());
  std::vector<int16_t> tone(2 * 48000 * 2);
  for (size_t s = 0; s < tone.size(); ++s) tone[s] = static_cast<int16_t>((s % 200) * 100 - 10000);
  report.addAudio(tone.data(), tone.size() / 2);
  const std::string html = report.html();
  const std::string text = std::regex_replace(html, std::regex("data:image/png;base64,[A-Za-z0-9+/=]*"), "");
  EXPECT_EQ(text.find("://"), std::string::npos) << "nothing names the network";
  // Two recordings and one worst frame: three pictures; the timeline and two level strips.
  ExpectRendersOffline(html, 3, 3);
}

// The probe itself: a document that fetches from the network or carries a broken image fails.
TEST(HtmlReport, BrowserCheckCatchesFetchesAndBrokenImages) {
  std::string why;
  if (!kotest::ChromiumRuns(why)) GTEST_SKIP() << why;
  kotest::TempDir dir;
  const std::string path = dir.file("bad.html");
  std::ofstream(path)
      << "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
         "content=\"default-src 'none'; img-src data:\"></head><body>"
         "<img src=\"http://example.invalid/x.png\"><img src=\"data:image/png;base64,AAAA\"></body></html>";
  const auto run = kotest::RunChromium(path);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_FALSE(run.console.empty()) << "the blocked fetch is a console message";
}

}  // namespace

namespace {

using kotest::cli::readFile;
using kotest::cli::writeFile;

// Two recordings ffmpeg wrote (their own timecodes and dates), joined and damaged as a deck marks
// frames: STA values in chosen blocks, error codes in audio slots, one frame wholly concealed.
class HtmlCheck : public kotest::cli::Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    if (!kotest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    std::string joined;
    for (const auto& [tc, date] : {std::pair<std::string, std::string>{"01:00:00:00", "2004-06-01T10:00:00"},
                                   {"05:30:00:00", "2004-06-02T18:30:00"}}) {
      const std::string part = dir.file("part.dv");
      const auto made =
          kotest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-shortest", "-target",
                             "pal-dv", "-timecode", tc, "-metadata", "creation_time=" + date, part});
      ASSERT_EQ(made.exitCode, 0) << made.err;
      joined += readFile(part);
    }
    ASSERT_EQ(joined.size(), 100u * kotessel::dvformat::kFrameSize625);
    auto frame = [&](int i) {
      return Frame(joined.begin() + i * kotessel::dvformat::kFrameSize625,
                   joined.begin() + (i + 1) * kotessel::dvformat::kFrameSize625);
    };
    auto put = [&](int i, const Frame& f) {
      std::copy(f.begin(), f.end(), joined.begin() + i * kotessel::dvformat::kFrameSize625);
    };
    Frame f = frame(12);
    for (int v = 0; v < 30; ++v) SetSta(f, 3, v, 7);
    for (int v = 40; v < 60; ++v) SetSta(f, 8, v, 2);
    put(12, f);
    f = frame(30);
    SetAudioErrors(f, 4, 3, 36), SetAudioErrors(f, 5, 3, 20);
    SetSta(f, 0, 100, 15);
    put(30, f);
    f = frame(70);
    for (int s = 0; s < 12; ++s)
      for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) SetSta(f, s, v, 10);
    put(70, f);
    path = dir.file("capture \xE9.dv");
    writeFile(path, joined);
    report = dir.file("report.html");
  }

  std::string path, report;
};

TEST_F(HtmlCheck, ReportOfADamagedCaptureRendersOfflineWithItsTimelineAndThumbnails) {
  ok({"check", path, "--html", report});
  const std::string html = readFile(report);
  EXPECT_NE(html.find("<h1>Damage report</h1>"), std::string::npos);
  EXPECT_NE(html.find("capture \\xE9.dv"), std::string::npos);
  EXPECT_NE(html.find("recording 2 starts at frame 50"), std::string::npos);
  // Recording 1: frames 0-49 with 2 damaged; recording 2: frame 70 wholly concealed.
  EXPECT_NE(html.find("<td>50</td><td>2</td><td>51</td><td>31</td><td>56</td><td>0</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>50</td><td>1</td><td>1620</td><td>0</td><td>0</td><td>1</td>"), std::string::npos);
  EXPECT_NE(html.find("frame 70 at 00:02.800, timecode 05:30:00:20: 1620 video error blocks"), std::string::npos);
  // Pictures: two recordings and three damaged frames; the timeline and two audio strips.
  ExpectRendersOffline(html, 5, 3);
}

TEST_F(HtmlCheck, ReportIsAnOutputLikeAnyOther) {
  writeFile(report, "mine");
  fails({"check", path, "--html", report}, "report.html");
  EXPECT_EQ(readFile(report), "mine") << "an existing file is not replaced without -y";
  fails({"check", path, "--html", path}, path);
  fails({"check", path, "--html", "-"}, "--html -");
  ok({"-y", "check", path, "--json", "--html", report});
  EXPECT_NE(readFile(report).find("<h1>Damage report</h1>"), std::string::npos);
}

}  // namespace

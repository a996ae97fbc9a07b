#include "HtmlReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "HtmlWriter.h"
#include "MetaReport.h"
#include "Thumbnail.h"
#include "TimeSyntax.h"

namespace kotessel::cli {

namespace {

constexpr int kTimelineHeight = 150;
constexpr int kAxis = 80;         // y of the line between video (above) and audio (below)
constexpr int kVideoLane = 60;    // tallest video bar
constexpr int kAudioLane = 40;    // deepest audio bar
constexpr int kLevelHeight = 60;  // audio strip, both channels

// Fixed markup: the document's own style, and a policy that allows it nothing from outside.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";
constexpr const char* kStyle = R"(<style>
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
section.tape + section.tape { border-top: 2px solid #888; margin-top: 2em; padding-top: 1em; }
h2 { font-size: 1.15em; margin: 1.6em 0 .5em; }
.file { font-family: monospace; word-break: break-all; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: right; }
th { background: #eee; }
td.l, th.l { text-align: left; }
tr.bad td { background: #fde8e8; }
svg.timeline { width: 100%; height: 150px; border: 1px solid #ccc; background: #fafafa; }
.cards { display: flex; flex-wrap: wrap; gap: 14px; }
figure { margin: 0; border: 1px solid #ccc; padding: 6px; background: #fafafa; }
figure img { display: block; image-rendering: pixelated; }
figcaption { font-size: 12px; max-width: 360px; }
.legend span { display: inline-block; margin-right: 1.2em; font-size: 12px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -2px; }
</style>
</head>
<body>
)";

std::string number(long long n) { return std::to_string(n); }

std::string rgbCss(const Thumbnail::Colour& c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c[0], c[1], c[2]);
  return s;
}

std::string fixed(double v, int decimals) {
  char s[32];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

// A picture the document carries; a frame that did not decode keeps its place with a note.
void image(HtmlWriter& w, const std::string& png, const std::string& alt) {
  if (png.empty()) {
    w.raw("<p>(no picture: the frame did not decode)</p>");
    return;
  }
  w.raw("<img src=\"" + HtmlWriter::dataUri("image/png", png) + "\" alt=\"" + HtmlWriter::escape(alt) + "\">");
}

}  // namespace

HtmlReport::HtmlReport(Settings settings) : settings_(std::move(settings)) {
  const long long frames = std::max<long long>(settings_.frames, 1);
  bins_.resize(static_cast<size_t>(std::min<long long>(frames, kTimelineBins)));
}

bool HtmlReport::worse(const Frame& a, const Frame& b) {
  if (a.unreadable != b.unreadable) return a.unreadable;
  if (a.videoUncorrected != b.videoUncorrected) return a.videoUncorrected > b.videoUncorrected;
  if (a.videoErrorBlocks != b.videoErrorBlocks) return a.videoErrorBlocks > b.videoErrorBlocks;
  if (a.audioErrorSamples != b.audioErrorSamples) return a.audioErrorSamples > b.audioErrorSamples;
  return a.index < b.index;
}

HtmlReport::Frame HtmlReport::keep(const dvmeta::FrameDamage& d, const dvmeta::Continuity& c) {
  Frame f;
  f.index = d.index;
  f.sequences = d.sequences > 0 ? d.sequences : kotessel::dvformat::kSequences625;
  f.sampling = d.is625 && d.apt == 0 ? dvmeta::VideoSampling::k420 : dvmeta::VideoSampling::k411;
  f.videoErrorBlocks = d.videoErrorBlocks;
  f.videoErrorBlocksEven = d.videoErrorBlocksEven;
  f.videoUncorrected = d.videoUncorrectedBlocks;
  f.videoConcealed = d.videoFullyConcealed;
  f.audioErrorSamples = d.audioErrorSamplesTotal;
  f.audioErrorSamplesEven = d.audioErrorSamplesEven;
  // Both halves of the sequences hold samples, but for 12-bit audio with one channel pair.
  const bool oneHalf = d.audioBits == 12 && d.audioChannelPairs == 1;
  const int blocksInUse = f.sequences * kotessel::dvformat::kAudioBlocksPerSequence / (oneHalf ? 2 : 1);
  f.audioSlots = static_cast<long long>(blocksInUse) * dvmeta::AudioBlockSlots(d.audioBits);
  f.audioConcealed = d.audioFullyConcealed;
  f.timecodeBreak = c.timecodeRepeated || c.timecodeNonConsecutive;
  f.damaged = d.damaged();
  f.unreadable = !d.readable;
  f.headerDamaged = d.headerDamaged;
  f.blockIdErrors = d.blockIdErrors;
  if (d.packs.timecode) f.timecode = timecodeText(d.packs);
  if (d.packs.recorded) f.recorded = recordedText(d.packs.recorded);
  for (int s = 0; s < std::min(f.sequences, dvmeta::kMaxSequences); ++s)
    f.sequenceErrors[s] = d.perSequence[s].videoErrorBlocks;
  return f;
}

std::string HtmlReport::frameTime(long long index) const {
  return formatTime(settings_.frameRate > 0 ? index * 1000.0 / settings_.frameRate : 0.0);
}

void HtmlReport::add(const dvmeta::FrameDamage& damage, const dvmeta::Continuity& continuity, bool recordingStart) {
  Frame frame = keep(damage, continuity);
  frame.index = added_++;
  recordingStart = recordingStart || frame.index == 0;
  const bool bad = frame.damaged;

  const long long total = std::max(settings_.frames, added_);
  Bin& bin = bins_[static_cast<size_t>(std::min<long long>(frame.index * static_cast<long long>(bins_.size()) / total,
                                                           static_cast<long long>(bins_.size()) - 1))];
  const double blocks = static_cast<double>(frame.sequences) * dvmeta::kVideoBlocksPerSequence;
  const double audioShare = frame.audioConcealed ? 1.0
                            : frame.audioSlots > 0
                                ? std::min(1.0, static_cast<double>(frame.audioErrorSamples) / frame.audioSlots)
                                : 0.0;
  const bool whole = frame.videoConcealed || frame.unreadable;
  bin.video = std::max(bin.video, static_cast<float>(whole ? 1.0 : frame.videoErrorBlocks / blocks));
  bin.uncorrected = std::max(bin.uncorrected, static_cast<float>(frame.videoUncorrected / blocks));
  bin.audio = std::max(bin.audio, static_cast<float>(audioShare));
  bin.damaged += bad ? 1 : 0;
  bin.concealed = bin.concealed || whole || frame.audioConcealed;
  bin.timecodeBreak = bin.timecodeBreak || frame.timecodeBreak;

  if (recordingStart) {
    recordings_.push_back({});
    Recording& r = recordings_.back();
    r.first = frame;
    r.peaks.assign(static_cast<size_t>(std::min(settings_.channels, 2)), std::vector<uint16_t>(kLevelBins, 0));
  }
  Recording& r = recordings_.back();
  ++r.frames;
  r.damaged += bad ? 1 : 0;
  r.videoBlocks += frame.videoErrorBlocks;
  r.uncorrected += frame.videoUncorrected;
  r.audioErrors += frame.audioErrorSamples;
  r.concealed += frame.videoConcealed ? 1 : 0;

  if (!bad) return;
  if (worst_.size() == kWorstFrames && !worse(frame, worst_.back().frame)) return;
  const auto at = std::upper_bound(worst_.begin(), worst_.end(), frame,
                                   [](const Frame& f, const Worst& w) { return worse(f, w.frame); });
  worst_.insert(at, Worst{std::move(frame), {}});
  if (worst_.size() > kWorstFrames) worst_.pop_back();
}

std::vector<long long> HtmlReport::picturesWanted() const {
  std::vector<long long> wanted;
  for (const auto& r : recordings_) wanted.push_back(r.first.index);
  for (const auto& w : worst_) wanted.push_back(w.frame.index);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  return wanted;
}

void HtmlReport::setPicture(long long index, const Picture& picture, const uint8_t* frame, size_t size) {
  // Recordings at a quarter of the size, the worst frames at half with their blocks painted.
  for (auto& r : recordings_)
    if (r.first.index == index) r.png = Thumbnail::shrink(picture, 4).pngBytes();
  for (auto& w : worst_) {
    if (w.frame.index != index) continue;
    Picture marked = picture;
    std::vector<Thumbnail::Mark> marks;
    for (int s = 0; s < w.frame.sequences; ++s)
      for (int v = 0; v < dvmeta::kVideoBlocksPerSequence; ++v) {
        const int sta = dvmeta::VideoBlockSta(frame, size, s, v);
        const auto rect = dvmeta::MacroblockRect(s, v, w.frame.sequences, w.frame.sampling);
        if (sta > 0 && rect) marks.push_back({*rect, sta});
      }
    Thumbnail::mark(marked, marks);
    w.png = Thumbnail::shrink(marked, 2).pngBytes();
  }
}

void HtmlReport::addAudio(const int16_t* interleaved, size_t samples) {
  const int channels = settings_.channels;
  if (channels <= 0 || settings_.sampleRate <= 0 || recordings_.empty()) return;
  for (size_t s = 0; s < samples; ++s, ++audioAt_) {
    const auto frame = static_cast<long long>(audioAt_ * settings_.frameRate / settings_.sampleRate);
    while (audioRecording_ + 1 < recordings_.size() && frame >= recordings_[audioRecording_ + 1].first.index)
      ++audioRecording_;
    Recording& r = recordings_[audioRecording_];
    const long long into = frame - r.first.index;
    if (into < 0 || into >= r.frames) continue;
    const auto bin = static_cast<size_t>(into * kLevelBins / r.frames);
    for (size_t c = 0; c < r.peaks.size(); ++c) {
      const auto level = static_cast<uint16_t>(std::abs(static_cast<int>(interleaved[s * channels + c])));
      r.peaks[c][bin] = std::max(r.peaks[c][bin], level);
    }
  }
}

void HtmlReport::timeline(HtmlWriter& w) const {
  const int width = static_cast<int>(bins_.size());
  const long long total = std::max(settings_.frames, added_);
  w.raw("<svg class=\"timeline\" role=\"img\" viewBox=\"0 0 " + number(width) + " " + number(kTimelineHeight) +
        "\" preserveAspectRatio=\"none\">");
  w.raw("<title>errors per frame over the whole tape</title>");
  w.raw("<line x1=\"0\" y1=\"" + number(kAxis) + "\" x2=\"" + number(width) + "\" y2=\"" + number(kAxis) +
        "\" stroke=\"#999\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"/>");
  auto bar = [&](int x, double share, bool up, int lane, const std::string& colour, const std::string& tip) {
    if (share <= 0) return;
    // On a square-root scale, so that a few damaged blocks among 1350 still show.
    const double h = std::max(1.5, std::sqrt(share) * lane);
    w.raw("<rect x=\"" + number(x) + "\" y=\"" + fixed(up ? kAxis - h : kAxis, 1) + "\" width=\"1\" height=\"" +
          fixed(h, 1) + "\" fill=\"" + colour + "\"><title>");
    w.text(tip);
    w.raw("</title></rect>");
  };
  for (int x = 0; x < width; ++x) {
    const Bin& b = bins_[x];
    const long long first = x * total / width, last = std::max(first, (x + 1) * total / width - 1);
    const std::string where = "frames " + number(first) + "-" + number(last) + " (" + frameTime(first) + "): ";
    bar(x, b.video, true, kVideoLane, b.concealed ? "#b00000" : "#e07000",
        where + number(b.damaged) + " damaged frames, up to " + fixed(b.video * 100, 1) + "% of video blocks");
    bar(x, b.uncorrected, true, kVideoLane, "#e00000", where + "uncorrected blocks");
    bar(x, b.audio, false, kAudioLane, "#1060d0", where + "up to " + fixed(b.audio * 100, 1) + "% audio error samples");
    if (b.timecodeBreak)
      w.raw("<rect x=\"" + number(x) + "\" y=\"2\" width=\"1\" height=\"8\" fill=\"#8000a0\"><title>" +
            HtmlWriter::escape(where + "timecode repeated or not consecutive") + "</title></rect>");
  }
  for (size_t i = 0; i < recordings_.size(); ++i) {
    const double x = static_cast<double>(recordings_[i].first.index) * width / total;
    w.raw("<line x1=\"" + fixed(x, 2) + "\" y1=\"12\" x2=\"" + fixed(x, 2) + "\" y2=\"" + number(kTimelineHeight) +
          "\" stroke=\"#208020\" stroke-width=\"2\" vector-effect=\"non-scaling-stroke\"><title>");
    w.text("recording " + number(static_cast<long long>(i) + 1) + " starts at frame " +
           number(recordings_[i].first.index) + " (" + frameTime(recordings_[i].first.index) + ")");
    w.raw("</title></line>");
  }
  w.raw("</svg>\n");
  w.raw(
      "<p class=\"legend\"><span><i style=\"background:#e07000\"></i>video blocks with an error status (up)</span>"
      "<span><i style=\"background:#e00000\"></i>uncorrected blocks</span>"
      "<span><i style=\"background:#b00000\"></i>a wholly concealed or unreadable frame in the bin</span>"
      "<span><i style=\"background:#1060d0\"></i>audio error samples (down)</span>"
      "<span><i style=\"background:#8000a0\"></i>timecode break (top)</span>"
      "<span><i style=\"background:#208020\"></i>recording starts</span></p>\n");
  w.raw("<p>From 00:00.000 at the left to " + HtmlWriter::escape(frameTime(total)) + " at the right in " +
        number(width) + " columns (" + fixed(static_cast<double>(total) / width, total % width ? 2 : 0) +
        " frames each, showing the worst of them); bar heights on a square-root scale of the share of a "
        "frame's blocks or samples.</p>\n");
}

void HtmlReport::summary(HtmlWriter& w) const {
  w.raw(
      "<table>\n<tr><th>recording</th><th class=\"l\">starts</th><th class=\"l\">timecode</th>"
      "<th class=\"l\">recorded</th><th>frames</th><th>damaged frames</th><th>video error blocks</th>"
      "<th>uncorrected blocks</th><th>audio error samples</th><th>concealed frames</th></tr>\n");
  Recording all;
  for (size_t i = 0; i < recordings_.size(); ++i) {
    const Recording& r = recordings_[i];
    w.raw(r.damaged ? "<tr class=\"bad\">" : "<tr>");
    w.element("td", number(static_cast<long long>(i) + 1));
    w.element("td", "frame " + number(r.first.index) + " (" + frameTime(r.first.index) + ")", "class=\"l\"");
    w.element("td", r.first.timecode.empty() ? "none" : r.first.timecode, "class=\"l\"");
    w.element("td", r.first.recorded.empty() ? "none" : r.first.recorded, "class=\"l\"");
    for (long long v : {r.frames, r.damaged, r.videoBlocks, r.uncorrected, r.audioErrors, r.concealed})
      w.element("td", number(v));
    w.raw("</tr>\n");
    all.frames += r.frames, all.damaged += r.damaged, all.videoBlocks += r.videoBlocks;
    all.uncorrected += r.uncorrected, all.audioErrors += r.audioErrors, all.concealed += r.concealed;
  }
  w.raw("<tr><th class=\"l\" colspan=\"4\">whole tape</th>");
  for (long long v : {all.frames, all.damaged, all.videoBlocks, all.uncorrected, all.audioErrors, all.concealed})
    w.element("th", number(v));
  w.raw("</tr>\n</table>\n");
}

void HtmlReport::levels(HtmlWriter& w, const Recording& r) const {
  if (r.peaks.empty()) {
    w.raw("<p>no audio</p>");
    return;
  }
  // Peaks in dBFS from -60 to 0, the first channel up from the middle, the second down.
  const int mid = kLevelHeight / 2;
  w.raw("<svg role=\"img\" width=\"" + number(kLevelBins + 2) + "\" height=\"" + number(kLevelHeight) +
        "\" viewBox=\"0 0 " + number(kLevelBins) + " " + number(kLevelHeight) +
        "\"><title>audio peaks, -60 to 0 dBFS</title>"
        "<rect width=\"100%\" height=\"100%\" fill=\"#102030\"/>");
  for (size_t c = 0; c < r.peaks.size(); ++c) {
    std::string path;
    for (int x = 0; x < kLevelBins; ++x) {
      const int peak = r.peaks[c][x];
      if (peak == 0) continue;
      const double db = 20.0 * std::log10(peak / 32768.0);
      const double h = std::clamp((db + 60.0) / 60.0, 0.0, 1.0) * (mid - 1);
      if (h < 0.5) continue;
      path += "M" + number(x) + "," + fixed(c == 0 ? mid - h : mid, 1) + "v" + fixed(h, 1);
    }
    if (!path.empty())
      w.raw("<path d=\"" + path + "\" stroke=\"" + std::string(c == 0 ? "#60d060" : "#50b0f0") +
            "\" stroke-width=\"1\" fill=\"none\"/>");
  }
  w.raw("</svg>");
}

void HtmlReport::recordings(HtmlWriter& w) const {
  w.raw("<div class=\"cards\">\n");
  for (size_t i = 0; i < recordings_.size(); ++i) {
    const Recording& r = recordings_[i];
    const std::string name = "recording " + number(static_cast<long long>(i) + 1);
    w.raw("<figure class=\"recording\">");
    image(w, r.png, name + ", first frame");
    levels(w, r);
    w.raw("<figcaption>");
    w.text(name + ": frames " + number(r.first.index) + "-" + number(r.first.index + r.frames - 1) + ", " +
           frameTime(r.first.index) + ", " + number(r.damaged) + " damaged");
    w.raw("</figcaption></figure>\n");
  }
  w.raw("</div>\n");
}

void HtmlReport::worstFrames(HtmlWriter& w) const {
  if (worst_.empty()) {
    w.raw("<p>No frame is damaged.</p>\n");
    return;
  }
  w.raw("<p class=\"legend\">");
  for (int sta : Thumbnail::legendValues()) {
    w.raw("<span><i style=\"background:" + rgbCss(Thumbnail::staColour(sta)) + "\"></i>");
    w.text(Thumbnail::staMeaning(sta));
    w.raw("</span>");
  }
  w.raw("</p>\n<div class=\"cards\">\n");
  for (const Worst& x : worst_) {
    const Frame& f = x.frame;
    const std::string name = "frame " + number(f.index);
    w.raw("<figure class=\"worst\">");
    image(w, x.png, name + ", damaged blocks marked");
    w.raw("<figcaption>");
    std::string what = name + " at " + frameTime(f.index) + (f.timecode.empty() ? "" : ", timecode " + f.timecode) +
                       ": " + number(f.videoErrorBlocks) + " video error blocks, " + number(f.videoUncorrected) +
                       " uncorrected, " + number(f.audioErrorSamples) + " audio error samples";
    if (f.unreadable) what += "; not readable as DV (no header signature)";
    if (f.headerDamaged) what += "; header damaged or frame cut short";
    if (f.blockIdErrors > 0) what += "; " + number(f.blockIdErrors) + " DIF block IDs out of place";
    if (f.videoConcealed) what += "; video wholly concealed";
    if (f.audioConcealed) what += "; audio wholly concealed";
    w.text(what);
    if (f.videoErrorBlocks > 0) {
      std::string per = "video error blocks per DIF sequence:";
      for (int s = 0; s < f.sequences; ++s) per += " " + number(f.sequenceErrors[s]);
      const int odd = f.videoErrorBlocks - f.videoErrorBlocksEven;
      per += " (even " + number(f.videoErrorBlocksEven) + ", odd " + number(odd) + ")";
      // Errors in one set of sequences only point at one playback head rather than the tape.
      if (!f.videoConcealed && f.videoErrorBlocks >= 2 && (f.videoErrorBlocksEven == 0 || odd == 0))
        per += std::string("; only in ") + (odd == 0 ? "even" : "odd") + " sequences";
      w.raw("<br>");
      w.text(per);
    }
    w.raw("</figcaption></figure>\n");
  }
  w.raw("</div>\n");
}

std::string HtmlReport::section() const {
  HtmlWriter w;
  w.raw("<section class=\"tape\">\n<h1>Damage report</h1>\n<p class=\"file\">");
  w.text(settings_.file);
  w.raw("</p>\n<p>");
  const long long total = std::max(settings_.frames, added_);
  const Frame* first = recordings_.empty() ? nullptr : &recordings_.front().first;
  const std::string system =
      !first ? "no frames"
             : std::string(first->sequences == kotessel::dvformat::kSequences625 ? "625/50" : "525/60") + ", " +
                   (first->sampling == dvmeta::VideoSampling::k420 ? "4:2:0" : "4:1:1");
  w.text(system + ", " + number(total) + " frames (" + frameTime(total) + "), " +
         number(static_cast<long long>(recordings_.size())) + " recordings");
  w.raw("</p>\n<h2>Summary</h2>\n");
  summary(w);
  w.raw("<h2>Timeline</h2>\n");
  timeline(w);
  w.raw("<h2>Recordings</h2>\n");
  recordings(w);
  w.raw("<h2>Worst frames</h2>\n");
  worstFrames(w);
  w.raw("</section>\n");
  return w.str();
}

std::string HtmlReport::document(const std::string& title, const std::vector<std::string>& sections) {
  HtmlWriter w;
  w.raw(kHead);
  w.raw("<title>");
  w.text(title);
  w.raw("</title>\n");
  w.raw(kStyle);
  for (const auto& s : sections) w.raw(s);
  w.raw("</body>\n</html>\n");
  return w.str();
}

std::string HtmlReport::html() const { return document("Damage report: " + settings_.file, {section()}); }

}  // namespace kotessel::cli

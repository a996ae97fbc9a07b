#include "MergeReport.h"

#include "HtmlWriter.h"

#include <algorithm>
#include <cstdio>

namespace kotessel::cli {

namespace {

std::string timecodeOf(const MergedFrameRow& f) { return f.timecode ? dvmeta::FormatTimecode(*f.timecode) : ""; }
std::string recordedOf(const MergedFrameRow& f) { return f.recorded ? dvmeta::FormatIso(*f.recorded) : ""; }

Json damageJson(const FrameCounts& d) {
  return Json{
      {"video_error_blocks", d.videoErrorBlocks}, {"audio_error_blocks", d.audioErrorBlocks}, {"damaged", d.damaged}};
}

// A field of a CSV line, quoted when it must be.
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + '"';
}

}  // namespace

int64_t MergeReport::damagedFrames() const {
  int64_t n = 0;
  for (const auto& f : frames) n += f.after.damaged;
  return n;
}

int64_t MergeReport::replacedBlocks() const {
  int64_t n = 0;
  for (const auto& f : frames) n += f.replacedBlocks;
  return n;
}

int64_t MergeReport::repairedFrames() const {
  int64_t n = 0;
  for (const auto& f : frames) {
    bool before = false;
    for (const auto& b : f.before) before = before || (b && b->damaged);
    n += before && !f.after.damaged;
  }
  return n;
}

std::string MergeReport::text() const {
  std::string t;
  char line[512];
  std::snprintf(
      line, sizeof line,
      "%s: %zu frames from %zu transfers, %lld damaged (%lld repaired, %lld blocks taken from other transfers)\n",
      output.c_str(), frames.size(), inputs.size(), static_cast<long long>(damagedFrames()),
      static_cast<long long>(repairedFrames()), static_cast<long long>(replacedBlocks()));
  t += line;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& in = inputs[i];
    std::snprintf(line, sizeof line, "  input %zu  %s: %lld frames, %lld damaged, %lld aligned with another input\n",
                  i + 1, in.file.c_str(), static_cast<long long>(in.frames), static_cast<long long>(in.damagedFrames),
                  static_cast<long long>(in.alignedFrames));
    t += line;
  }
  bool header = false;
  for (size_t n = 0; n < frames.size(); ++n) {
    const auto& f = frames[n];
    bool touched = f.after.damaged;
    for (const auto& b : f.before) touched = touched || (b && b->damaged);
    if (!touched) continue;
    if (!header) t += "  frame   timecode     from  blocks (video/audio) per input -> merged\n";
    header = true;
    std::string per;
    for (const auto& b : f.before) {
      char cell[32];
      if (b)
        std::snprintf(cell, sizeof cell, " %d/%d", b->videoErrorBlocks, b->audioErrorBlocks);
      else
        std::snprintf(cell, sizeof cell, " -");
      per += cell;
    }
    std::snprintf(line, sizeof line, "  %-7zu %-12s %-5d%s -> %d/%d%s\n", n,
                  f.timecode ? timecodeOf(f).c_str() : "none", f.source + 1, per.c_str(), f.after.videoErrorBlocks,
                  f.after.audioErrorBlocks, f.after.damaged ? " damaged" : "");
    t += line;
  }
  return t;
}

Json MergeReport::frameJson(size_t n) const {
  const auto& f = frames[n];
  Json before = Json::array();
  for (const auto& b : f.before) before.push_back(b ? damageJson(*b) : Json(nullptr));
  return Json{{"index", n},
              {"time_ms", frameRate > 0 ? static_cast<double>(n) * 1000.0 / frameRate : 0.0},
              {"timecode", f.timecode ? Json(timecodeOf(f)) : Json(nullptr)},
              {"recorded", f.recorded ? Json(recordedOf(f)) : Json(nullptr)},
              {"input", f.source + 1},  // counted from 1, as in the text and CSV
              {"input_frame", f.sourceFrame},
              {"replaced_blocks", f.replacedBlocks},
              {"video_error_blocks", f.after.videoErrorBlocks},
              {"audio_error_blocks", f.after.audioErrorBlocks},
              {"damaged", f.after.damaged},
              {"inputs", before}};
}

void MergeReport::writeFramesJson(FILE* to) const {
  if (frames.empty()) {
    std::fputs("[]", to);
    return;
  }
  std::fputs("[\n", to);
  for (size_t n = 0; n < frames.size(); ++n) {
    std::string row = frameJson(n).dump(2);
    std::string indented = "    ";
    for (char c : row) {
      indented += c;
      if (c == '\n') indented += "    ";
    }
    indented += n + 1 < frames.size() ? ",\n" : "\n";
    std::fputs(indented.c_str(), to);
  }
  std::fputs("  ]", to);
}

Json MergeReport::json() const {
  Json ins = Json::array();
  for (const auto& in : inputs)
    ins.push_back(Json{{"file", in.file},
                       {"frames", in.frames},
                       {"damaged_frames", in.damagedFrames},
                       {"aligned_frames", in.alignedFrames}});
  Json damagedBefore = Json::array();
  for (const auto& in : inputs) damagedBefore.push_back(in.damagedFrames);
  return Json{{"file", nullptr},
              {"inputs", ins},
              {"frames", kFramesMark},
              {"summary",
               {{"frames", frames.size()},
                {"damaged_frames", damagedFrames()},
                {"damaged_frames_before", damagedBefore},
                {"repaired_frames", repairedFrames()},
                {"replaced_blocks", replacedBlocks()}}}};
}

std::string MergeReport::csv() const {
  std::string t = "frame,timecode,recorded,input,input_frame,replaced_blocks,video_error_blocks,audio_error_blocks";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    t += ",input" + k + "_video_error_blocks,input" + k + "_audio_error_blocks";
  }
  t += '\n';
  for (size_t n = 0; n < frames.size(); ++n) {
    const auto& f = frames[n];
    t += std::to_string(n) + ',' + csvField(timecodeOf(f)) + ',' + csvField(recordedOf(f)) + ',' +
         std::to_string(f.source + 1) + ',' + std::to_string(f.sourceFrame) + ',' + std::to_string(f.replacedBlocks) +
         ',' + std::to_string(f.after.videoErrorBlocks) + ',' + std::to_string(f.after.audioErrorBlocks);
    for (const auto& b : f.before)
      t +=
          b ? ',' + std::to_string(b->videoErrorBlocks) + ',' + std::to_string(b->audioErrorBlocks) : std::string(",,");
    t += '\n';
  }
  return t;
}

namespace {

// One colour per input, as many as a merge is likely to have; further inputs repeat them.
constexpr const char* kInputColours[] = {"#4a7fc0", "#5aa05a", "#c08a30", "#8a5ac0", "#30a0a0", "#a0a030"};
const char* inputColour(int input) { return kInputColours[input % 6]; }

std::string blocksCell(const std::optional<FrameCounts>& c) {
  return c ? std::to_string(c->videoErrorBlocks) + " / " + std::to_string(c->audioErrorBlocks) : std::string("-");
}

}  // namespace

std::string MergeReport::htmlSection() const {
  HtmlWriter w;
  w.raw("<section class=\"tape\">\n<h1>Merge report</h1>\n<p class=\"file\">");
  w.text(output);
  w.raw("</p>\n<p>");
  w.text(std::to_string(frames.size()) + " frames from " + std::to_string(inputs.size()) + " transfers, " +
         std::to_string(damagedFrames()) + " damaged after the merge, " + std::to_string(repairedFrames()) +
         " repaired, " + std::to_string(replacedBlocks()) + " blocks taken from other transfers");
  w.raw(
      "</p>\n<h2>Transfers</h2>\n<table>\n<tr><th>input</th><th class=\"l\">file</th><th>frames</th>"
      "<th>damaged frames</th><th>aligned with another</th><th>frames taken from it</th></tr>\n");
  std::vector<long long> taken(inputs.size());
  for (const auto& f : frames) ++taken[static_cast<size_t>(f.source)];
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& in = inputs[i];
    w.raw("<tr><td><i style=\"display:inline-block;width:12px;height:12px;background:" +
          std::string(inputColour(static_cast<int>(i))) + "\"></i> " + std::to_string(i + 1) + "</td>");
    w.element("td", in.file, "class=\"l\"");
    w.element("td", std::to_string(in.frames));
    w.element("td", std::to_string(in.damagedFrames));
    w.element("td", std::to_string(in.alignedFrames));
    w.element("td", std::to_string(taken[i]));
    w.raw("</tr>\n");
  }
  w.raw(damagedFrames() > 0 ? "<tr class=\"bad\">" : "<tr>");
  w.raw("<th class=\"l\" colspan=\"2\">merged</th>");
  w.element("td", std::to_string(frames.size()));
  w.element("td", std::to_string(damagedFrames()));
  w.raw("<td></td><td></td></tr>\n</table>\n");

  // The strip: each column the input most of its frames came from.
  w.raw("<h2>Where each frame came from</h2>\n");
  const int columns = static_cast<int>(std::min<size_t>(kHtmlColumns, std::max<size_t>(frames.size(), 1)));
  w.raw("<svg class=\"timeline\" role=\"img\" viewBox=\"0 0 " + std::to_string(columns) +
        " 60\" preserveAspectRatio=\"none\"><title>the input each frame came from</title>");
  for (int x = 0; x < columns; ++x) {
    const size_t first = frames.size() * x / columns, last = std::max(first + 1, frames.size() * (x + 1) / columns);
    std::vector<long long> from(inputs.size());
    bool mended = false, damaged = false;
    for (size_t n = first; n < last && n < frames.size(); ++n) {
      ++from[static_cast<size_t>(frames[n].source)];
      mended = mended || frames[n].replacedBlocks > 0;
      damaged = damaged || frames[n].after.damaged;
    }
    const auto most = static_cast<int>(std::max_element(from.begin(), from.end()) - from.begin());
    const std::string tip = "frames " + std::to_string(first) + "-" + std::to_string(last - 1) + ": mostly input " +
                            std::to_string(most + 1) + (mended ? ", blocks taken from others" : "") +
                            (damaged ? ", still damaged" : "");
    w.raw("<rect x=\"" + std::to_string(x) + "\" y=\"14\" width=\"1\" height=\"46\" fill=\"" + inputColour(most) +
          "\"><title>");
    w.text(tip);
    w.raw("</title></rect>");
    if (mended) w.raw("<rect x=\"" + std::to_string(x) + "\" y=\"8\" width=\"1\" height=\"6\" fill=\"#e07000\"/>");
    if (damaged) w.raw("<rect x=\"" + std::to_string(x) + "\" y=\"0\" width=\"1\" height=\"8\" fill=\"#b00000\"/>");
  }
  w.raw("</svg>\n<p class=\"legend\">");
  for (size_t i = 0; i < inputs.size(); ++i) {
    w.raw("<span><i style=\"background:" + std::string(inputColour(static_cast<int>(i))) + "\"></i>");
    w.text("input " + std::to_string(i + 1));
    w.raw("</span>");
  }
  w.raw(
      "<span><i style=\"background:#e07000\"></i>blocks taken from other transfers</span>"
      "<span><i style=\"background:#b00000\"></i>still damaged</span></p>\n");

  w.raw(
      "<h2>Frames damaged in some transfer</h2>\n<table>\n<tr><th>frame</th><th class=\"l\">timecode</th>"
      "<th>from input</th>");
  for (size_t i = 0; i < inputs.size(); ++i) w.element("th", "input " + std::to_string(i + 1) + " video / audio");
  w.raw("<th>blocks taken</th><th>merged video / audio</th></tr>\n");
  size_t listed = 0, more = 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    const auto& f = frames[n];
    bool touched = f.after.damaged;
    for (const auto& b : f.before) touched = touched || (b && b->damaged);
    if (!touched) continue;
    if (listed == kHtmlFrameRows) {
      ++more;
      continue;
    }
    ++listed;
    w.raw(f.after.damaged ? "<tr class=\"bad\">" : "<tr>");
    w.element("td", std::to_string(n));
    w.element("td", f.timecode ? dvmeta::FormatTimecode(*f.timecode) : "none", "class=\"l\"");
    w.element("td", std::to_string(f.source + 1));
    for (const auto& b : f.before) w.element("td", blocksCell(b));
    w.element("td", std::to_string(f.replacedBlocks));
    w.element("td", blocksCell(f.after));
    w.raw("</tr>\n");
  }
  w.raw("</table>\n");
  if (more > 0) w.element("p", std::to_string(more) + " more such frames are in --json and --csv.");
  if (listed == 0) w.element("p", "No frame was damaged in any transfer.");
  w.raw("</section>\n");
  return w.str();
}

}  // namespace kotessel::cli

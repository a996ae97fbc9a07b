#include "MergeReport.h"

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

}  // namespace kotessel::cli
